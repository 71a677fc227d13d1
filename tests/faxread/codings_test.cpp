// Pages in every coding a fax file's tags can name: Group 3 1-D through the
// module, the others through libtiff, each with the pixels libtiff decodes
// from the same file, and info saying which coding and which decoder.
#include <gtest/gtest.h>

#include "tests/faxread/harness.h"
#include "tests/support/fax_builder.h"
#include "tests/support/mh_writer.h"

namespace {

using namespace fr;

// One row of the coding table. The four tag values go into both pages of the fixture file, while
// name and decoder are the words info has to print. Two rows may share a name and differ only in
// options or fill order.
struct CodingCase {
    const char *name;  // as info names it
    uint16_t compression;
    uint32_t group3Options;
    uint16_t fillOrder;
    uint16_t photometric;
    const char *decoder;
};
void PrintTo(const CodingCase &c, std::ostream *os) { *os << c.name; }

// Two pages of different sizes and several strips each. (Two strips would
// put two SHORT counts inside the entry, where the module does not look.)
std::vector<FixturePage> pages_in(const CodingCase &c) {
    // Width 203 is 25 bytes and 3 bits, so the second page also exercises rows that end inside a
    // byte.
    std::vector<FixturePage> pages = {FixturePage{pattern(1728, 90, 21)}, FixturePage{pattern(203, 150, 22), 204, 98}};
    // 90 rows at 30 make three strips; 150 rows at 40 make four, the last holding the 30 rows left
    // over.
    pages[0].rowsPerStrip = 30;
    pages[1].rowsPerStrip = 40;
    for (FixturePage &p : pages) {
        p.compression = c.compression;
        p.group3Options = c.group3Options;
        p.fillOrder = c.fillOrder;
        p.photometric = c.photometric;
    }
    return pages;
}

class Coding : public ::testing::TestWithParam<CodingCase> {
protected:
    void SetUp() override {
        pages_ = pages_in(GetParam());
        write_fax(fax_, pages_);
    }
    ScratchDir dir_;
    // Built from dir_, so it has to stay declared after it: members are initialised in declaration
    // order.
    fs::path fax_ = dir_ / "coded.fax";
    std::vector<FixturePage> pages_;
};

// The reference is libtiff's reading of the same file, so a coding passes only if faxread and
// libtiff agree on both pages.
TEST_P(Coding, ConvertsToLibtiffsPixels) {
    std::vector<Bitmap> expected = libtiff_pages(as_tiff(fax_, dir_.path()));
    ASSERT_EQ(expected.size(), 2u);
    // Ties that reference to the source pixels for the first page, so a badly written fixture
    // shows up here and not as a converter error.
    EXPECT_TRUE(expected[0] == pages_[0].pixels) << "libtiff reads back what it wrote";
    Outcome r = faxread({"convert", fax_.string(), "-o", (dir_ / "page.pbm").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A fallback from libtiff to the module prints a warning, so an empty stderr also shows that
    // none took place.
    EXPECT_EQ(r.err, "");
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(netpbm_decode(dir_ / ("page-p" + std::to_string(i + 1) + ".pbm")), std::vector<Bitmap>{expected[i]})
            << "page " << i + 1;
}

// Page 2 is the one searched for in the text because its size and resolution tell it apart from
// page 1. The JSON search names no page, so either one can satisfy it.
TEST_P(Coding, InfoNamesTheCodingAndItsDecoder) {
    Outcome r = faxread({"info", fax_.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The std::string on the right makes this a comparison of text; two plain char pointers would
    // be compared by address.
    std::string said = std::string(GetParam().name) + " by " + (GetParam().decoder == std::string("module") ? "the module" : "libtiff");
    EXPECT_NE(r.out.find("page 2: 203 x 150, 204 x 98 dpi, " + said), std::string::npos) << r.out;
    r = faxread({"info", "--json", fax_.string()});
    EXPECT_NE(r.out.find("\"coding\": \"" + std::string(GetParam().name) + "\", \"decoder\": \"" + GetParam().decoder + "\""),
              std::string::npos)
        << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Codings, Coding,
    ::testing::Values(CodingCase{"Group 3 1-D", 3, 0, 1, 0, "module"},
                      CodingCase{"Group 3 1-D", 3, 4, 2, 0, "module"},  // fill bits, reversed bytes
                      CodingCase{"Group 3 2-D", 3, 1, 1, 0, "libtiff"},
                      CodingCase{"Group 4", 4, 0, 1, 0, "libtiff"},
                      CodingCase{"Group 4", 4, 0, 2, 0, "libtiff"},
                      CodingCase{"CCITT RLE", 2, 0, 1, 0, "libtiff"},
                      CodingCase{"LZW", 5, 0, 1, 0, "libtiff"},
                      CodingCase{"PackBits", 32773, 0, 1, 1, "libtiff"},
                      CodingCase{"none", 1, 0, 1, 0, "libtiff"},
                      CodingCase{"none", 1, 0, 1, 1, "libtiff"}),
    [](const auto &info) {
        std::string n;
        // gtest accepts only letters, digits and underscores in a parameter name and wants each
        // name unique. "Group 3 1-D" becomes "Group_3_1_D", and the suffixes separate rows of
        // equal name, as in "Group_3_1_D_fill2_ph0_opt4".
        for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n + "_fill" + std::to_string(info.param.fillOrder) + "_ph" + std::to_string(info.param.photometric) +
               "_opt" + std::to_string(info.param.group3Options);
    });

TEST(ModuleDecoding, OptionShowsWhatTheModuleMakesOfAGroup4Page) {
    ScratchDir dir;
    std::vector<FixturePage> pages = pages_in(CodingCase{"Group 4", 4, 0, 1, 0, "libtiff"});
    write_fax(dir / "g4.fax", pages);
    Outcome r = faxread({"convert", (dir / "g4.fax").string(), "--decoder", "module", "-o", (dir / "m.pbm").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(netpbm_decode(dir / "m-p1.pbm"), std::vector<Bitmap>{pages[0].pixels});
    // Noise, so said: what the toolkit would show is not the page.
    EXPECT_NE(r.err.find("warning: " + (dir / "g4.fax").string() +
                         ": page 1 is Group 4; decoded as Modified Huffman, as the toolkit would: not the page's image\n"),
              std::string::npos)
        << r.err;
    Outcome g3 = faxread({"convert", sample_file().string(), "--decoder", "module", "--page", "1", "-o",
                          (dir / "g3.pbm").string()});
    EXPECT_EQ(g3.err, "") << "a Modified Huffman page is the module's own";
    r = faxread({"info", "--decoder", "module", (dir / "g4.fax").string()});
    EXPECT_NE(r.out.find("Group 4 by the module"), std::string::npos) << r.out;
}

// Tags that lie: a Modified Huffman page whose Compression says Group 4.
// libtiff fails on it; the module's decoding is then right, with a warning.
TEST(LibtiffFailure, FallsBackToTheModuleWithAWarning) {
    ScratchDir dir;
    FixturePage page{pattern(300, 60, 23)};
    // The strip is as tall as the page, which keeps all the coded data in one piece.
    page.rowsPerStrip = 60;
    write_fax(dir / "lies.fax", {page});
    std::vector<uint8_t> b = read_bytes(dir / "lies.fax");
    // Only the value of tag 259 changes; the coded rows stay as they were written, which is why
    // the module can still recover them.
    change_first_page_tag(b, 259, [](uint32_t) { return uint32_t(4); });
    write_bytes(dir / "lies.fax", b);
    Outcome r = faxread({"convert", (dir / "lies.fax").string(), "-o", (dir / "p.pbm").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("warning: " + (dir / "lies.fax").string() + ": page 1: libtiff cannot decode its Group 4 data ("),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("decoded as Modified Huffman by the module instead"), std::string::npos) << r.err;
    // The file has one page, so the output keeps the plain name, without "-p1".
    EXPECT_EQ(netpbm_decode(dir / "p.pbm"), std::vector<Bitmap>{page.pixels});
}

}  // namespace

namespace {

// Runs of a 64-pixel row, white first, varying from row to row.
std::vector<int> short_arrays_row(uint32_t y) { return {int(3 + y % 9), 6, 18, int(37 - y % 9)}; }

// A valid page of 64 x 24 in two strips of 12 rows, its StripOffsets and
// StripByteCounts two SHORT values each, stored inside their entries (the
// builder's LONG arrays left unused). Gives the page's rows.
Bitmap write_short_arrays_fax(const fs::path &path) {
    faxtest::FaxFileBuilder b;
    faxtest::Page &p = b.page().size(64, 24);
    p.add(faxtest::short_tag(258, 1)).add(faxtest::short_tag(259, 3)).add(faxtest::short_tag(262, 0))
        .add(faxtest::long_tag(278, 12)).add(faxtest::rational(282, 204, 1)).add(faxtest::rational(283, 196, 1))
        .add(faxtest::short_tag(296, 2));
    Bitmap page(64, 24);
    for (uint32_t s = 0; s < 2; ++s) {
        faxtest::BitWriter w;
        for (uint32_t y = s * 12; y < s * 12 + 12; ++y) {
            w.row(short_arrays_row(y));
            uint32_t x = 0;
            bool black = false;
            for (int run : short_arrays_row(y)) {
                if (black) page.paint_black(y, x, uint32_t(run));
                x += uint32_t(run);
                black = !black;
            }
        }
        w.eol().eol().align();
        p.strips.push_back(w.bytes());
    }
    faxtest::Built built = b.build();
    std::vector<uint8_t> &bytes = built.bytes;
    auto inside = [&](uint16_t tag, uint32_t first, uint32_t second) {
        size_t e = tag_entry(bytes, 0, tag);
        bytes[e + 2] = 3;  // SHORT
        put_le32(bytes, e + 8, first | second << 16);
    };
    const std::vector<uint32_t> &at = built.stripPositions.at(0);
    inside(273, at.at(0), at.at(1));
    inside(279, uint32_t(p.strips[0].size()), uint32_t(p.strips[1].size()));
    write_bytes(path, bytes);
    return page;
}

// The module reads such arrays from where the entry points, never from the
// entry itself, and fails the page; faxread converts it through libtiff and
// says why, and check names it as a page the toolkit cannot show.
TEST(ShortStripArrays, PageConvertsThroughLibtiffAndIsANote) {
    ScratchDir dir;
    fs::path fax = dir / "short.fax";
    Bitmap page = write_short_arrays_fax(fax);
    ASSERT_EQ(libtiff_pages(as_tiff(fax, dir.path())), std::vector<Bitmap>{page}) << "libtiff's reading";
    const std::string why = "page 1 stores its strip offsets inside their entries (two SHORT values), which the "
                            "module does not read";
    Outcome r = faxread({"convert", fax.string(), "-o", (dir / "page.pbm").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(netpbm_decode(dir / "page.pbm"), std::vector<Bitmap>{page});
    EXPECT_EQ(r.err, "faxread: warning: " + fax.string() + ": " + why + "; converted through libtiff, the toolkit cannot show it\n");
    Outcome c = faxread({"check", fax.string()});
    EXPECT_EQ(c.exitCode, 0) << c.out;
    EXPECT_EQ(c.out, fax.string() + ": clean, 1 page, 1 note\n  note: " + why +
                         ": faxread converts it through libtiff, the toolkit cannot show it\n"
                         "1 file checked: 1 clean, 0 with problems, 1 with notes\n");
    EXPECT_EQ(faxread({"check", "--toolkit", fax.string()}).exitCode, 1);
    EXPECT_NE(faxread({"info", fax.string()}).out.find(fax.string() + ": fax file, 1 page\n"), std::string::npos);
}

// A page above the size libtiff decodes whole (16 MiB): 8192 x 17000, strokes
// on every 13th row and a frame, so that its coded data stay small.
Bitmap large_page() {
    Bitmap b(8192, 17000);
    for (uint32_t y = 0; y < b.height; ++y) {
        b.set_black(0, y);
        b.set_black(b.width - 1, y);
        if (y % 13 == 0) b.paint_black(y, (y * 37) % 8000, 40 + y % 150);
    }
    b.paint_black(0, 0, b.width);
    b.paint_black(b.height - 1, 0, b.width);
    return b;
}

// libtiff reads such a page row by row, band after band, and check compares
// the module's bands with them: the pixels are libtiff's, the audit clean.
TEST(LargePages, AreDecodedAndComparedBandByBand) {
    ScratchDir dir;
    FixturePage page{large_page()};
    page.rowsPerStrip = page.pixels.height;
    page.compression = 4;
    fs::path g4 = dir / "g4.fax", mh = dir / "mh.fax", pbm = dir / "page.pbm";
    write_fax(g4, {page});
    page.compression = 3;
    write_fax(mh, {page});
    Outcome r = faxread({"convert", g4.string(), "-o", pbm.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(netpbm_decode(pbm) == std::vector<Bitmap>{page.pixels});
    Outcome check = faxread({"check", "--verify", mh.string()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_EQ(check.out, mh.string() + ": clean, 1 page\n1 file checked: 1 clean, 0 with problems\n");
}

}  // namespace
