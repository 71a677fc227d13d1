// Every prefix of a multi-page file with strip arrays, at two base offsets:
// the directories come first and the strips last, so that each cut falls in
// one region, whose outcome is fixed. A cut in the header or the first page's
// entries is the read error; a cut in a later directory leaves a shorter
// chain (a page whose entries are cut fails to open with the read error); a
// cut in the strip data leaves the rows before it as they were and white
// rows after it; the raw export gives the bytes present.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tests/support/fault_host.h"
#include "tests/support/fax_builder.h"
#include "tests/support/mh_writer.h"
#include "tests/support/module_api.h"
#include "tests/support/test_image.h"

namespace {

using namespace faxtest;
using Bytes = std::vector<uint8_t>;

const FaxModule &M = fax_module();

struct StripLayout {
    uint32_t at = 0;                 // in the fax data
    Bytes bytes;
    std::vector<uint32_t> rowEnds;   // in bytes from the strip's start: where each row's code ends
};

struct PageLayout {
    uint32_t width, height, rowsPerStrip;
    std::vector<StripLayout> strips;
    uint32_t directory = 0;          // in the fax data
    uint32_t entriesEnd = 0;         // where its link starts
};

struct SweepFile {
    Bytes bytes;
    std::vector<PageLayout> pages;
    uint32_t directoriesEnd = 0;     // where the strip data starts
};

StripLayout coded_strip(std::mt19937 &rng, uint32_t width, uint32_t rows) {
    StripLayout s;
    BitWriter w;
    for (uint32_t r = 0; r < rows; ++r) {
        std::vector<int> runs;
        for (int left = static_cast<int>(width); left > 0;) {
            int run = std::min(left, static_cast<int>(rng() % 90));
            runs.push_back(run);
            left -= run;
        }
        w.row(runs);
        s.rowEnds.push_back(static_cast<uint32_t>((w.bit_count() + 7) / 8));
    }
    s.bytes = w.eol().eol().bytes();
    return s;
}

// Three pages of Group 3 strips (three, two and one), directories first.
SweepFile sweep_file(uint32_t base) {
    std::mt19937 rng(21);
    SweepFile f;
    f.pages = {{120, 20, 8, {}}, {64, 12, 6, {}}, {40, 5, 5, {}}};
    for (PageLayout &p : f.pages)
        for (uint32_t row = 0; row < p.height; row += p.rowsPerStrip)
            p.strips.push_back(coded_strip(rng, p.width, std::min(p.rowsPerStrip, p.height - row)));
    // Built twice: the strip offsets are known once the directories' size is.
    auto build = [&](uint32_t stripsAt) {
        FaxFileBuilder b;
        uint32_t at = stripsAt;
        for (PageLayout &p : f.pages) {
            std::vector<uint32_t> offsets, counts;
            for (StripLayout &s : p.strips) {
                s.at = at;
                offsets.push_back(at);
                counts.push_back(static_cast<uint32_t>(s.bytes.size()));
                at += static_cast<uint32_t>(s.bytes.size());
            }
            Page &page = b.page().size(p.width, p.height);
            page.add(short_tag(259, 3)).add(short_tag(278, p.rowsPerStrip));
            page.add(offsets.size() == 1 ? long_tag(273, offsets[0]) : longs(273, offsets));
            page.add(counts.size() == 1 ? long_tag(279, counts[0]) : longs(279, counts));
        }
        return b.build(base);
    };
    Built first = build(0);
    Built built = build(static_cast<uint32_t>(first.bytes.size()) - base);
    // The next-directory links are host file positions: built for the base.
    f.bytes.assign(built.bytes.begin() + base, built.bytes.end());
    f.directoriesEnd = static_cast<uint32_t>(f.bytes.size());
    for (size_t i = 0; i < f.pages.size(); ++i) {
        const uint32_t dir = built.directories[i] - base;
        f.pages[i].directory = dir;
        f.pages[i].entriesEnd = dir + 2 + 12u * (f.bytes[dir] | f.bytes[dir + 1] << 8);
        for (const StripLayout &s : f.pages[i].strips) f.bytes.insert(f.bytes.end(), s.bytes.begin(), s.bytes.end());
    }
    return f;
}

// The page's rows, one (width + 7) / 8 bytes each, top row first.
std::vector<Bytes> read_page_rows(FaxHandle image, const PageLayout &p) {
    const uint32_t rowBytes = (p.width + 7) / 8;
    Bytes buffer(size_t(rowBytes) * p.height);
    EXPECT_EQ(M.set_row(image, 0), RC_OK);
    EXPECT_EQ(M.read_rows(image, buffer.data(), p.height, rowBytes, 0, nullptr), RC_OK);
    std::vector<Bytes> rows;
    // Delivered bottom-up: the first row into the last slot.
    for (uint32_t r = 0; r < p.height; ++r) {
        auto slot = buffer.begin() + (p.height - 1 - r) * rowBytes;
        rows.emplace_back(slot, slot + rowBytes);
    }
    return rows;
}

// The pages the count finds: a directory counts once its entry count is
// there; a link cut short ends the chain.
uint32_t pages_counted(const SweepFile &f, uint32_t cut) {
    uint32_t n = 0;
    while (n < f.pages.size() && f.pages[n].directory + 2 <= cut) ++n;
    return n;
}

class TruncationSweep : public ::testing::TestWithParam<uint32_t> {};

TEST_P(TruncationSweep, EachRegionHasItsOutcome) {
    const uint32_t base = GetParam();
    const SweepFile f = sweep_file(base);

    // The whole file's rows and strips, to hold each prefix against.
    std::vector<std::vector<Bytes>> fullRows;
    SparseFile whole{{{base, f.bytes}}};
    {
        FaultHost host(whole);
        FaxHandle image = 0;
        ASSERT_EQ(M.init_image(host.file_spec(), &image, host.open_file(), base, 0, FaultHost::procs()), RC_OK);
        for (size_t p = 0; p < f.pages.size(); ++p) {
            ASSERT_EQ(M.set_page(image, static_cast<int32_t>(p)), RC_OK);
            fullRows.push_back(read_page_rows(image, f.pages[p]));
        }
        EXPECT_EQ(M.close_image(image), RC_OK);
    }

    uint32_t rowsPresent = 0, rowsPast = 0;
    for (uint32_t cut = 0; cut <= f.bytes.size(); ++cut) {
        SCOPED_TRACE("prefix of " + std::to_string(cut) + " bytes");
        SparseFile file{{{base, Bytes(f.bytes.begin(), f.bytes.begin() + cut)}}};
        FaultHost host(file);
        FaxHandle image = 0;
        const int32_t status = M.init_image(host.file_spec(), &image, host.open_file(), base, 0, FaultHost::procs());
        const uint32_t pages = pages_counted(f, cut);
        if (f.pages[0].entriesEnd > cut) {
            ASSERT_EQ(status, RC_READ_ERROR);
            ASSERT_EQ(fax_last_message(), "Error reading from file.");
            ASSERT_EQ(host.closes, 1u);
            continue;
        }
        ASSERT_EQ(status, RC_OK);
        TiffHeader t{};
        ASSERT_EQ(M.get_tiff_header(image, &t), RC_OK);
        ASSERT_EQ(t.pageCount, pages);
        for (uint32_t p = 0; p < pages; ++p) {
            SCOPED_TRACE("page " + std::to_string(p));
            const PageLayout &layout = f.pages[p];
            if (layout.entriesEnd > cut) {
                EXPECT_EQ(M.set_page(image, static_cast<int32_t>(p)), RC_READ_ERROR) << "its entries are cut";
                continue;
            }
            ASSERT_EQ(M.set_page(image, static_cast<int32_t>(p)), RC_OK);
            const std::vector<Bytes> rows = read_page_rows(image, layout);
            Bytes expectedRaw;
            uint32_t row = 0;
            for (const StripLayout &s : layout.strips) {
                // Where the row before ended, rounded up to a byte; the strip's
                // start for its first row.
                uint32_t before = s.at;
                bool first = true;
                for (uint32_t end : s.rowEnds) {
                    const bool whollyAfter = first ? s.at >= cut : before > cut;
                    if (s.at + end <= cut) {
                        EXPECT_EQ(rows[row], fullRows[p][row]) << "row " << row << " is wholly present";
                        ++rowsPresent;
                    } else if (whollyAfter) {
                        EXPECT_TRUE(std::all_of(rows[row].begin(), rows[row].end(), [](uint8_t b) { return b == 0xFF; }))
                            << "row " << row << " lies past the cut";
                        ++rowsPast;
                    }
                    before = s.at + end;
                    first = false;
                    ++row;
                }
                for (size_t i = 0; i < s.bytes.size(); ++i) expectedRaw.push_back(s.at + i < cut ? s.bytes[i] : 0);
            }
            EXPECT_EQ(raw_strip_data(image), expectedRaw) << "the bytes present, zeros for the rest";
        }
        EXPECT_EQ(M.close_image(image), RC_OK);
        ASSERT_EQ(host.closes, 1u);
    }
    // Every row is seen whole in some prefixes and missing in others.
    const uint32_t allRows = 20 + 12 + 5;
    EXPECT_GT(rowsPresent, allRows * 10);
    EXPECT_GT(rowsPast, allRows * 10);
}

INSTANTIATE_TEST_SUITE_P(BaseOffsets, TruncationSweep, ::testing::Values(0u, 777u));

}  // namespace
