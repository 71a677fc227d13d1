// Damaged and hostile files: seeded mutations of a valid multi-page file,
// driven through every entry point a host uses. Whatever the bytes, each call
// returns, writes only where it may (the sanitizers watch), and closing the
// image leaves no block or lock behind.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/support/fax_builder.h"
#include "tests/support/memory_host.h"
#include "tests/support/mh_writer.h"
#include "tests/support/module_api.h"

namespace {

using namespace faxtest;

const FaxModule &M = fax_module();

// Rows of random runs in the module's code, one EOL before each.
std::vector<uint8_t> coded_rows(std::mt19937 &rng, int width, int rows) {
    BitWriter w;
    for (int r = 0; r < rows; ++r) {
        std::vector<int> runs;
        for (int left = width; left > 0;) {
            int run = std::min(left, static_cast<int>(rng() % 300));
            runs.push_back(run);
            left -= run;
        }
        w.row(runs);
    }
    return w.eol().eol().bytes();
}

// Three pages: several strips, fill order 2 with a colour map and
// resolutions, and an uncompressed page.
std::vector<uint8_t> valid_file() {
    std::mt19937 rng(7);
    FaxFileBuilder b;
    Page &first = b.page().size(200, 40);
    first.add(short_tag(259, 3)).add(short_tag(262, 0)).add(short_tag(278, 16));
    for (int s = 0; s < 3; ++s) first.strips.push_back(coded_rows(rng, 200, s < 2 ? 16 : 8));

    Page &second = b.page().size(64, 12);
    second.add(short_tag(258, 4)).add(short_tag(266, 2)).add(short_tag(262, 3));
    second.add(rational(282, 204, 1)).add(rational(283, 98, 1)).add(short_tag(296, 2));
    std::vector<uint16_t> map(48, 0x1234);
    Entry colours{320, kShort, 48, 0, {}};
    for (uint16_t v : map) {
        colours.data.push_back(static_cast<uint8_t>(v));
        colours.data.push_back(static_cast<uint8_t>(v >> 8));
    }
    second.add(colours);
    second.strips.push_back(coded_rows(rng, 64, 12));

    Page &third = b.page().size(16, 8);
    third.add(short_tag(259, 1));
    third.strips.push_back(std::vector<uint8_t>(16, 0x5A));
    return b.bytes();
}

std::vector<uint8_t> mutated(const std::vector<uint8_t> &base, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes = base;
    switch (rng() % 4) {
    case 0:  // a few bytes anywhere
        for (int n = 1 + static_cast<int>(rng() % 8); n > 0; --n) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        break;
    case 1: {  // a 32-bit value where counts, offsets and links lie
        size_t at = rng() % (bytes.size() - 4);
        uint32_t values[] = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x40000000u, static_cast<uint32_t>(rng()),
                             static_cast<uint32_t>(rng() % 65536), static_cast<uint32_t>(bytes.size())};
        uint32_t v = values[rng() % 8];
        std::memcpy(&bytes[at], &v, 4);
        break;
    }
    case 2:  // the file cut short
        bytes.resize(rng() % bytes.size());
        break;
    default:  // both
        bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        bytes.resize(bytes.size() - rng() % (bytes.size() / 2));
        break;
    }
    return bytes;
}

// Everything a host does with a page, with its limits respected.
void read_page(FaxHandle image, std::mt19937 &rng) {
    ImageInfo info{};
    if (M.build_dib_head(image, &info) == RC_OK) {
        FaxHandle dib = fax_global_handle(info.dibHeader);
        fax_global_unlock(dib);
        fax_global_free(dib);
    }
    TiffHeader t;
    ASSERT_EQ(M.get_tiff_header(image, &t), RC_OK);
    uint32_t rowBytes = ((t.width + 31) / 32) * 4;
    uint32_t rows = std::min<uint32_t>(t.height, 64);
    std::vector<uint8_t> buffer(static_cast<size_t>(rowBytes) * rows + 1);
    M.set_row(image, 0);
    EXPECT_EQ(M.read_rows(image, buffer.data(), rows, rowBytes, 0, nullptr), RC_OK);
    M.set_row(image, static_cast<uint32_t>(rng() % (t.height + 8)));
    EXPECT_EQ(M.read_rows(image, buffer.data(), std::min<uint32_t>(rows, 4), rowBytes, 0, nullptr), RC_OK);

    uint32_t count = 0;
    FaxHandle strips = M.get_raw_strip_data(image, &count);
    if (strips) fax_global_free(strips);
}

TEST(DamagedFiles, EveryCallReturnsAndNothingIsLeft) {
    const std::vector<uint8_t> base = valid_file();
    const uint32_t blocks = fax_live_blocks();
    const uint32_t locks = fax_open_locks();
    int opened = 0;
    for (uint32_t seed = 1; seed <= 4000; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        MemoryHost host(mutated(base, seed));
        std::mt19937 rng(seed);
        FaxHandle image = 0;
        if (M.init_image(host.file_spec(), &image, host.open_file(), 0, 0, MemoryHost::procs()) == RC_OK) {
            ++opened;
            TiffHeader t;
            ASSERT_EQ(M.get_tiff_header(image, &t), RC_OK);
            for (uint32_t page = 0; page < std::min<uint32_t>(t.pageCount, 4); ++page) {
                if (M.set_page(image, static_cast<int32_t>(page)) != RC_OK) continue;
                ASSERT_NO_FATAL_FAILURE(read_page(image, rng));
            }
            EXPECT_EQ(M.close_image(image), RC_OK);
        }
        EXPECT_EQ(host.closes, 1) << "the file is closed once, by init's failure or by close";
        EXPECT_EQ(host.badCloses, 0);
        ASSERT_EQ(fax_live_blocks(), blocks);
        ASSERT_EQ(fax_open_locks(), locks);
    }
    // The mutations must leave enough files readable to reach the decoder.
    EXPECT_GT(opened, 800);
}

}  // namespace
