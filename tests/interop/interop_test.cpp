// Pages coded by libtiff and by netpbm's pbmtog3 decode, through the entry
// points, to the pixels libtiff decodes and pbmtog3 was given. The data set
// comes from make_interop_data; its directory is in FAX_INTEROP_DIR.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pbm.h"
#include "tests/support/memory_host.h"
#include "tests/support/module_api.h"
#include "tests/support/test_image.h"

namespace {

using faxtest::DibHeaderBlock;
using faxtest::TestImage;
using faxtest::Bitmap;

const FaxModule &M = fax_module();

struct PageSpec {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowsPerStrip = 0;
};

struct FileCase {
    std::string file;
    std::string source;  // libtiff or pbmtog3
    uint32_t offset = 0;
    std::string expected;
    std::vector<PageSpec> pages;
};

struct Manifest {
    std::string dir;
    std::vector<FileCase> files;
    std::string error;  // empty when the manifest was read
};

// Under Wine a Unix path reaches the C runtime as a path on the current
// drive; the Unix root is drive Z.
std::string host_path(std::string path) {
#if defined(_WIN32)
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
#endif
    return path;
}

bool read_bytes(const std::string &path, std::vector<uint8_t> &out) {
    std::ifstream in(host_path(path), std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool parse_line(const std::string &line, FileCase &c) {
    std::istringstream in(line);
    size_t pages = 0;
    if (!(in >> c.file >> c.source >> c.offset >> c.expected >> pages) || pages == 0) return false;
    c.pages.resize(pages);
    for (PageSpec &p : c.pages)
        if (!(in >> p.width >> p.height >> p.rowsPerStrip) || p.rowsPerStrip == 0) return false;
    std::string rest;
    return !(in >> rest);
}

Manifest load_manifest(const std::string &name) {
    Manifest m;
    const char *dir = std::getenv("FAX_INTEROP_DIR");
    if (!dir || !*dir) {
        m.error = "FAX_INTEROP_DIR is not set: point it at the directory make_interop_data wrote";
        return m;
    }
    m.dir = dir;
    std::ifstream in(host_path(m.dir + "/" + name));
    if (!in) {
        m.error = "no " + name + " in " + m.dir;
        return m;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        FileCase c;
        if (!parse_line(line, c)) {
            m.error = "manifest line " + std::to_string(number) + " malformed: " + line;
            return m;
        }
        m.files.push_back(std::move(c));
    }
    if (m.files.empty()) m.error = "the manifest in " + m.dir + " lists no files";
    return m;
}

const Manifest &manifest() {
    static const Manifest m = load_manifest("manifest.txt");
    return m;
}

// Pages of other fax encoders, each as libtiff decodes it.
const Manifest &peers() {
    static const Manifest m = load_manifest("peers.txt");
    return m;
}

std::vector<const FileCase *> cases_from(const std::string &source) {
    std::vector<const FileCase *> out;
    for (const FileCase &c : manifest().files)
        if (c.source == source) out.push_back(&c);
    return out;
}

// Host memory laid out as a DIB: rows of DWORD-aligned stride, the page's
// top row in the last slot.
class DibRows {
public:
    DibRows(uint32_t width, uint32_t height)
        : height_(height), stride_((width + 31) / 32 * 4), bytes_(static_cast<size_t>(stride_) * height, 0xA5) {}

    // Rows [first, end) in calls of at most `perCall` rows, the way a host
    // fills its DIB band by band; the decoder must stand at row `first`.
    int32_t read(FaxHandle image, uint32_t first, uint32_t end, uint32_t perCall) {
        for (uint32_t row = first; row < end;) {
            uint32_t n = std::min(perCall, end - row);
            uint8_t *band = bytes_.data() + static_cast<size_t>(height_ - row - n) * stride_;
            int32_t status = M.read_rows(image, band, n, stride_, 0, nullptr);
            if (status != RC_OK) return status;
            row += n;
        }
        return RC_OK;
    }
    const uint8_t *row(uint32_t y) const { return bytes_.data() + static_cast<size_t>(height_ - 1 - y) * stride_; }

private:
    uint32_t height_;
    uint32_t stride_;
    std::vector<uint8_t> bytes_;
};

// Rows not so long that a band is one call and not so short that every
// strip ends a call.
constexpr uint32_t kRowsPerCall = 50;

std::string hex_bytes(const uint8_t *p, size_t from, size_t count, size_t limit) {
    std::ostringstream out;
    out << std::hex;
    for (size_t i = from; i < std::min(from + count, limit); ++i) out << (p[i] < 16 ? "0" : "") << +p[i] << ' ';
    return out.str();
}

// The module's 1 is white, the PBM's 1 is black; only the first `width`
// bits of a row are compared (the module leaves bits past it at 1 unless a
// run covers them).
int first_wrong_pixel(const uint8_t *decoded, const Bitmap &expected, uint32_t y) {
    for (uint32_t x = 0; x < expected.width; ++x) {
        bool white = (decoded[x / 8] >> (7 - x % 8)) & 1;
        if (white == expected.black(x, y)) return static_cast<int>(x);
    }
    return -1;
}

// Compares rows [first, end) and reports the first wrong one.
void expect_rows(const DibRows &rows, const Bitmap &expected, uint32_t first, uint32_t end) {
    uint32_t wrongRows = 0;
    std::string firstReport;
    for (uint32_t y = first; y < end; ++y) {
        int x = first_wrong_pixel(rows.row(y), expected, y);
        if (x < 0) continue;
        if (wrongRows++ == 0) {
            std::vector<uint8_t> wanted(expected.stride());
            for (size_t i = 0; i < wanted.size(); ++i) wanted[i] = static_cast<uint8_t>(~expected.row(y)[i]);
            size_t from = static_cast<size_t>(x) / 8 >= 4 ? static_cast<size_t>(x) / 8 - 4 : 0;
            firstReport = "row " + std::to_string(y) + ", pixel " + std::to_string(x) + ": decoded from byte " +
                          std::to_string(from) + " " + hex_bytes(rows.row(y), from, 12, expected.stride()) +
                          "; wanted " + hex_bytes(wanted.data(), from, 12, wanted.size());
        }
    }
    EXPECT_EQ(wrongRows, 0u) << "wrong rows among rows " << first << " to " << end - 1 << "; the first: "
                             << firstReport;
}

struct LoadedCase {
    std::vector<uint8_t> fax;
    std::vector<Bitmap> expected;
};

// The case's files, checked against the manifest; false after a failure.
bool load_case(const FileCase &c, LoadedCase &out) {
    const std::string dir = (manifest().dir.empty() ? peers().dir : manifest().dir) + "/";
    if (!read_bytes(dir + c.file, out.fax)) {
        ADD_FAILURE() << "cannot read " << dir + c.file;
        return false;
    }
    std::vector<uint8_t> pbm;
    if (!read_bytes(dir + c.expected, pbm)) {
        ADD_FAILURE() << "cannot read " << dir + c.expected;
        return false;
    }
    try {
        out.expected = faxtest::read_pbm(pbm);
    } catch (const std::exception &e) {
        ADD_FAILURE() << c.expected << ": " << e.what();
        return false;
    }
    if (out.expected.size() != c.pages.size()) {
        ADD_FAILURE() << c.expected << " holds " << out.expected.size() << " pages, the manifest "
                      << c.pages.size();
        return false;
    }
    for (size_t p = 0; p < c.pages.size(); ++p) {
        if (out.expected[p].width != c.pages[p].width || out.expected[p].height != c.pages[p].height) {
            ADD_FAILURE() << c.expected << " page " << p << " is not the manifest's size";
            return false;
        }
    }
    return true;
}

// Moves to the page and to its first row, and checks what the DIB header
// tells the host about it.
void open_page(const TestImage &image, const FileCase &c, uint32_t page) {
    ASSERT_EQ(M.set_page(image.handle, static_cast<int32_t>(page)), RC_OK) << fax_last_message();
    ASSERT_EQ(M.set_row(image.handle, 0), RC_OK);
    DibHeaderBlock dib(image.handle);
    ASSERT_EQ(dib.status, RC_OK) << fax_last_message();
    EXPECT_EQ(dib.info.width, c.pages[page].width);
    EXPECT_EQ(dib.info.height, c.pages[page].height);
    EXPECT_EQ(dib.info.pageCount, c.pages.size());
}

// Every page in order, each read whole in bands.
void expect_file_decodes(const FileCase &c) {
    SCOPED_TRACE(c.file + " at offset " + std::to_string(c.offset));
    LoadedCase data;
    if (!load_case(c, data)) return;
    TestImage image(data.fax, c.offset);
    ASSERT_EQ(image.status, RC_OK) << fax_last_message();
    for (uint32_t page = 0; page < c.pages.size(); ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        ASSERT_NO_FATAL_FAILURE(open_page(image, c, page));
        const Bitmap &expected = data.expected[page];
        DibRows rows(expected.width, expected.height);
        ASSERT_EQ(rows.read(image.handle, 0, expected.height, kRowsPerCall), RC_OK);
        expect_rows(rows, expected, 0, expected.height);
    }
}

// Rows to seek to: the first row of the last strip, a row inside a middle
// strip, the last row.
std::vector<uint32_t> seek_targets(const PageSpec &p) {
    uint32_t strips = (p.height + p.rowsPerStrip - 1) / p.rowsPerStrip;
    std::set<uint32_t> rows = {(strips - 1) * p.rowsPerStrip,
                               std::min(p.height - 1, strips / 2 * p.rowsPerStrip + p.rowsPerStrip / 2),
                               p.height - 1};
    return std::vector<uint32_t>(rows.begin(), rows.end());
}

void expect_seeks_land(const FileCase &c) {
    SCOPED_TRACE(c.file + " at offset " + std::to_string(c.offset));
    LoadedCase data;
    if (!load_case(c, data)) return;
    TestImage image(data.fax, c.offset);
    ASSERT_EQ(image.status, RC_OK) << fax_last_message();
    // Last page first: each walk of the chain starts from the header again.
    for (uint32_t page = static_cast<uint32_t>(c.pages.size()); page-- > 0;) {
        ASSERT_NO_FATAL_FAILURE(open_page(image, c, page));
        const Bitmap &expected = data.expected[page];
        // Half the page read first: the first seek then starts from a decoder
        // in mid-page, the later ones from a decoder at the page's end.
        DibRows half(expected.width, expected.height);
        ASSERT_EQ(half.read(image.handle, 0, expected.height / 2, kRowsPerCall), RC_OK);
        expect_rows(half, expected, 0, expected.height / 2);
        for (uint32_t target : seek_targets(c.pages[page])) {
            SCOPED_TRACE("page " + std::to_string(page) + ", seek to row " + std::to_string(target));
            ASSERT_EQ(M.set_row(image.handle, target), RC_OK) << fax_last_message();
            DibRows rows(expected.width, expected.height);
            ASSERT_EQ(rows.read(image.handle, target, expected.height, kRowsPerCall), RC_OK);
            expect_rows(rows, expected, target, expected.height);
        }
    }
}

TEST(InteropManifest, NamesFilesOfBothEncodersThatExist) {
    const Manifest &m = manifest();
    ASSERT_EQ(m.error, "");
    EXPECT_FALSE(cases_from("libtiff").empty());
    EXPECT_FALSE(cases_from("pbmtog3").empty());
    for (const FileCase &c : m.files) {
        SCOPED_TRACE(c.file);
        EXPECT_TRUE(c.source == "libtiff" || c.source == "pbmtog3") << c.source;
        LoadedCase data;
        load_case(c, data);
    }
}

// Every file of the source decodes; the data set must hold some.
void expect_files_decode(const std::string &source) {
    ASSERT_EQ(manifest().error, "");
    std::vector<const FileCase *> cases = cases_from(source);
    ASSERT_FALSE(cases.empty());
    for (const FileCase *c : cases) expect_file_decodes(*c);
}

TEST(Interop, LibtiffPagesDecodeAsLibtiffDecodesThem) { expect_files_decode("libtiff"); }

TEST(Interop, Pbmtog3StreamsDecodeToTheImagesTheyCameFrom) { expect_files_decode("pbmtog3"); }

// mgetty's pbm2g3 among them: a zero-length white code between a row that
// ends in black and the next EOL belongs to no row.
TEST(Interop, PeerEncoderPagesDecodeAsLibtiffDecodesThem) {
    ASSERT_EQ(peers().error, "");
    for (const FileCase &c : peers().files) {
        expect_file_decodes(c);
        expect_seeks_land(c);
    }
}

// The page's report once every row has been read.
FaxPageDamage damage_after_reading(const TestImage &image, const Bitmap &page) {
    DibRows rows(page.width, page.height);
    EXPECT_EQ(rows.read(image.handle, 0, page.height, kRowsPerCall), RC_OK);
    FaxPageDamage d{};
    EXPECT_EQ(fax_page_damage(image.handle, &d), RC_OK);
    return d;
}

TEST(Interop, CleanPagesOfEveryEncoderReportNoDamage) {
    ASSERT_EQ(manifest().error, "");
    ASSERT_EQ(peers().error, "");
    std::vector<const FileCase *> all;
    for (const Manifest *m : {&manifest(), &peers()})
        for (const FileCase &c : m->files) all.push_back(&c);
    for (const FileCase *c : all) {
        SCOPED_TRACE(c->file);
        LoadedCase data;
        if (!load_case(*c, data)) continue;
        TestImage image(data.fax, c->offset);
        ASSERT_EQ(image.status, RC_OK) << fax_last_message();
        for (uint32_t page = 0; page < c->pages.size(); ++page) {
            ASSERT_NO_FATAL_FAILURE(open_page(image, *c, page));
            FaxPageDamage d = damage_after_reading(image, data.expected[page]);
            EXPECT_EQ(d.rows, 0u) << "page " << page << " from row " << d.ranges[0].first;
            EXPECT_EQ(d.rangeCount, 0u);
        }
    }
}

// libtiff's pages damaged on purpose (make_interop_data's damaged.txt).
TEST(Interop, DamagedPagesNameTheRowsThatDidNotDecodeCleanly) {
    const std::string dir = manifest().dir;
    ASSERT_EQ(manifest().error, "");
    std::ifstream in(host_path(dir + "/damaged.txt"));
    ASSERT_TRUE(in) << "no damaged.txt in " << dir;
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string file, damage, pbm;
        uint32_t width = 0, height = 0, firstFrom = 0, firstTo = 0;
        int64_t last = 0;
        ASSERT_TRUE(fields >> file >> damage >> pbm >> width >> height >> firstFrom >> firstTo >> last) << line;
        SCOPED_TRACE(damage);
        ++cases;
        std::vector<uint8_t> fax, pbmBytes;
        ASSERT_TRUE(read_bytes(dir + "/" + file, fax));
        ASSERT_TRUE(read_bytes(dir + "/" + pbm, pbmBytes));
        const Bitmap clean = faxtest::read_pbm(pbmBytes).at(0);
        TestImage image(fax, 0);
        ASSERT_EQ(image.status, RC_OK) << fax_last_message();
        DibRows rows(width, height);
        ASSERT_EQ(rows.read(image.handle, 0, height, kRowsPerCall), RC_OK);
        FaxPageDamage d{};
        ASSERT_EQ(fax_page_damage(image.handle, &d), RC_OK);
        ASSERT_GT(d.rows, 0u);
        ASSERT_GT(d.rangeCount, 0u);
        EXPECT_GE(d.ranges[0].first, firstFrom);
        EXPECT_LE(d.ranges[0].first, firstTo);
        if (last >= 0) {
            EXPECT_EQ(d.ranges[d.rangeCount - 1].last, static_cast<uint32_t>(last));
        }
        std::string ranges;
        for (uint32_t i = 0; i < d.rangeCount; ++i)
            ranges += " " + std::to_string(d.ranges[i].first) + "-" + std::to_string(d.ranges[i].last);
        RecordProperty(damage, std::to_string(d.rows) + " rows:" + ranges);
        expect_rows(rows, clean, 0, d.ranges[0].first > firstFrom ? firstFrom : d.ranges[0].first);
        // Reading the page again leaves the report as it was.
        ASSERT_EQ(M.set_row(image.handle, 0), RC_OK);
        FaxPageDamage again = damage_after_reading(image, clean);
        EXPECT_EQ(again.rows, d.rows);
        EXPECT_EQ(again.rangeCount, d.rangeCount);
        // Another page, or the same one taken anew, starts with an empty report.
        ASSERT_EQ(M.set_page(image.handle, 0), RC_OK);
        ASSERT_EQ(fax_page_damage(image.handle, &again), RC_OK);
        EXPECT_EQ(again.rows, 0u);
    }
    EXPECT_EQ(cases, 4);
}

TEST(Interop, RowSeeksIntoLaterStripsReadOnFromThere) {
    ASSERT_EQ(manifest().error, "");
    for (const FileCase &c : manifest().files) expect_seeks_land(c);
}

}  // namespace
