// faxread convert --format pdf, read back by poppler, ghostscript and qpdf:
// the pages show exactly the pixels faxread writes to PBM, at their size.
#include <gtest/gtest.h>

#include "tests/faxread/harness.h"
#include "tests/faxread/pdf_readers.h"

namespace {

using namespace fr;

struct PdfPageCase {
    const char *name;
    FixturePage page;
    double xDpi, yDpi;  // what the page's size on paper rests on
};

// 80 per cm is 203.2 per inch.
const PdfPageCase kPages[] = {
    {"fine", {pattern(1728, 300, 1)}, 204, 196},
    {"normal", {pattern(1728, 150, 2), 204, 98}, 204, 98},
    {"odd width in cm", {pattern(203, 77, 3), 80, 80, 3, 77}, 203.2, 203.2},
    {"wide fine", {pattern(2432, 40, 4), 300, 300}, 300, 300},
};

class PdfOutput : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<FixturePage> pages;
        for (const PdfPageCase &c : kPages) pages.push_back(c.page);
        write_fax(fax_, pages);
        Outcome r = faxread({"convert", fax_.string(), "-o", pdf_.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(faxread({"convert", fax_.string(), "-o", (dir_ / "page.pbm").string()}).exitCode, 0);
    }

    Bitmap pbm_page(size_t i) const {
        return netpbm_decode(dir_ / ("page-p" + std::to_string(i + 1) + ".pbm")).at(0);
    }

    ScratchDir dir_;
    fs::path fax_ = dir_ / "mixed.fax";
    fs::path pdf_ = dir_ / "mixed.pdf";
};

TEST_F(PdfOutput, BothReadersDrawThePbmPixels) {
    for (size_t i = 0; i < std::size(kPages); ++i) {
        const PdfPageCase &c = kPages[i];
        Bitmap expected = pbm_page(i);
        ASSERT_TRUE(expected == c.page.pixels) << c.name;
        int page = int(i + 1);
        EXPECT_TRUE(poppler_render(pdf_, page, c.xDpi, c.yDpi) == expected) << "poppler, " << c.name;
        EXPECT_TRUE(ghostscript_render(pdf_, page, c.xDpi, c.yDpi) == expected) << "ghostscript, " << c.name;
    }
}

TEST_F(PdfOutput, OneGroup4ImagePerPageAtThePagesResolution) {
    std::vector<PdfImage> images = pdf_images(pdf_);
    ASSERT_EQ(images.size(), std::size(kPages));
    for (size_t i = 0; i < images.size(); ++i) {
        const PdfPageCase &c = kPages[i];
        EXPECT_EQ(images[i].page, int(i + 1)) << c.name;
        EXPECT_EQ(images[i].type, "image") << c.name;
        EXPECT_EQ(images[i].encoding, "ccitt") << c.name;
        EXPECT_EQ(images[i].bitsPerComponent, 1u) << c.name;
        EXPECT_EQ(images[i].width, c.page.pixels.width) << c.name;
        EXPECT_EQ(images[i].height, c.page.pixels.height) << c.name;
        EXPECT_EQ(images[i].xPpi, int(c.xDpi + 0.5)) << c.name;
        EXPECT_EQ(images[i].yPpi, int(c.yDpi + 0.5)) << c.name;
    }
}

TEST_F(PdfOutput, PageSizesComeFromTheResolution) {
    std::vector<PointSize> sizes = pdf_page_sizes(pdf_);
    ASSERT_EQ(sizes.size(), std::size(kPages));
    for (size_t i = 0; i < sizes.size(); ++i) {
        const PdfPageCase &c = kPages[i];
        EXPECT_NEAR(sizes[i].width, c.page.pixels.width * 72 / c.xDpi, 0.001) << c.name;
        EXPECT_NEAR(sizes[i].height, c.page.pixels.height * 72 / c.yDpi, 0.001) << c.name;
    }
}

TEST_F(PdfOutput, QpdfFindsNothingWrongAndTheFileUsesObjectStreams) {
    EXPECT_EQ(qpdf_problems(pdf_), "");
    std::vector<uint8_t> bytes = read_bytes(pdf_);
    std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("/Type /XRef"), std::string::npos) << "a cross-reference stream";
    EXPECT_NE(text.find("/Type /ObjStm"), std::string::npos) << "object streams";
    EXPECT_EQ(text.find("\ntrailer"), std::string::npos) << "no classic trailer";
    EXPECT_EQ(pdf_info_field(pdf_, "Producer"), "faxread");
}

// A sheet of A4 at fine resolution: the example of the README.
TEST(PdfPageSize, FineA4IsTheKnownSize) {
    ScratchDir dir;
    write_fax(dir / "a4.fax", {FixturePage{pattern(1728, 2292, 5)}});
    ASSERT_EQ(faxread({"convert", (dir / "a4.fax").string(), "-o", (dir / "a4.pdf").string()}).exitCode, 0);
    std::vector<PointSize> sizes = pdf_page_sizes(dir / "a4.pdf");
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_NEAR(sizes[0].width, 609.9, 0.05);
    EXPECT_NEAR(sizes[0].height, 842.0, 0.05);
}

// Ten real pages: the PDF's own structure costs little beside the coded data.
TEST(PdfSize, TenFinePagesNoLargerThanATenthOverTheTiff) {
    ScratchDir dir;
    std::vector<Bitmap> letter = libtiff_pages(as_tiff(sample_file(), dir.path()));
    std::vector<FixturePage> pages;
    for (int i = 0; i < 10; ++i) pages.push_back(FixturePage{letter.at(i % 2)});
    write_fax(dir / "ten.fax", pages);
    ASSERT_EQ(faxread({"convert", (dir / "ten.fax").string(), "-o", (dir / "ten.pdf").string()}).exitCode, 0);
    ASSERT_EQ(faxread({"convert", (dir / "ten.fax").string(), "-o", (dir / "ten.tiff").string()}).exitCode, 0);
    uintmax_t pdf = fs::file_size(dir / "ten.pdf"), tiff = fs::file_size(dir / "ten.tiff");
    EXPECT_LE(pdf * 10, tiff * 11) << pdf << " bytes of PDF, " << tiff << " of TIFF";
}

}  // namespace
