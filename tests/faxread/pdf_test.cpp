// faxread convert --format pdf, read back by poppler, ghostscript and qpdf:
// the pages show exactly the pixels faxread writes to PBM, at their size.
#include <gtest/gtest.h>

#include "tests/faxread/harness.h"
#include "tests/faxread/pdf_readers.h"

namespace {

using namespace fr;

// Converts fax files to PDF with faxread and has independent readers confirm pixels, page sizes,
// image coding and metadata. The PdfOutput tests share a table of page cases: the fixture writes
// them all into one fax, converts it to PDF and to PBM, and the tests walk the table by page
// index. The metadata tests write small tagged faxes and read the fields back with pdfinfo. The
// RenderedPages tests do the pixel and size checks again on pages rendered from manuals, and bound
// the size of a PDF against a TIFF of the same pages.
struct PdfPageCase {
    const char *name;
    FixturePage page;
    // For a page without resolution tags this is the assumed value: 204 x 196 for the one 2048
    // pixels wide, 72 x 72 for the one 300 wide.
    double xDpi, yDpi;  // what the page's size on paper rests on
};

// 80 per cm is 203.2 per inch.
const PdfPageCase kPages[] = {
    {"fine", {pattern(1728, 300, 1)}, 204, 196},
    {"normal", {pattern(1728, 150, 2), 204, 98}, 204, 98},
    {"odd width in cm", {pattern(203, 77, 3), 80, 80, 3, 77}, 203.2, 203.2},
    {"wide fine", {pattern(2432, 40, 4), 300, 300}, 300, 300},
    {"untagged fax width", {pattern(2048, 60, 5), 0, 0}, 204, 196},
    {"untagged other width", {pattern(300, 50, 6), 0, 0}, 72, 72},
};

class PdfOutput : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<FixturePage> pages;
        // The order of kPages becomes the page order, so entry i is page i + 1 in the fax, the PDF
        // and the PBM names.
        for (const PdfPageCase &c : kPages) pages.push_back(c.page);
        write_fax(fax_, pages);
        Outcome r = faxread({"convert", fax_.string(), "-o", pdf_.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // With several pages the one name page.pbm becomes page-p1.pbm, page-p2.pbm and so on,
        // which pbm_page() relies on.
        ASSERT_EQ(faxread({"convert", fax_.string(), "-o", (dir_ / "page.pbm").string()}).exitCode, 0);
    }

    // Takes the zero-based index into kPages; the file names count from 1.
    Bitmap pbm_page(size_t i) const {
        return netpbm_decode(dir_ / ("page-p" + std::to_string(i + 1) + ".pbm")).at(0);
    }

    // Comes first because fax_ and pdf_ are initialised from it, in declaration order.
    ScratchDir dir_;
    fs::path fax_ = dir_ / "mixed.fax";
    fs::path pdf_ = dir_ / "mixed.pdf";
};

TEST_F(PdfOutput, BothReadersDrawThePbmPixels) {
    for (size_t i = 0; i < std::size(kPages); ++i) {
        const PdfPageCase &c = kPages[i];
        Bitmap expected = pbm_page(i);
        // Ties the PBM to the pixels the fixture was made from, so that a mismatch below points at
        // the PDF and not at the decoding both conversions share.
        ASSERT_TRUE(expected == c.page.pixels) << c.name;
        int page = int(i + 1);
        // At the page's own resolution one rendered pixel stands for one fax pixel, which is what
        // allows an exact comparison.
        EXPECT_TRUE(poppler_render(pdf_, page, c.xDpi, c.yDpi) == expected) << "poppler, " << c.name;
        EXPECT_TRUE(ghostscript_render(pdf_, page, c.xDpi, c.yDpi) == expected) << "ghostscript, " << c.name;
    }
}

TEST_F(PdfOutput, OneGroup4ImagePerPageAtThePagesResolution) {
    std::vector<PdfImage> images = pdf_images(pdf_);
    // Fatal, since the loop uses the image's index to look into kPages.
    ASSERT_EQ(images.size(), std::size(kPages));
    for (size_t i = 0; i < images.size(); ++i) {
        const PdfPageCase &c = kPages[i];
        EXPECT_EQ(images[i].page, int(i + 1)) << c.name;
        EXPECT_EQ(images[i].type, "image") << c.name;
        EXPECT_EQ(images[i].encoding, "ccitt") << c.name;
        EXPECT_EQ(images[i].bitsPerComponent, 1u) << c.name;
        EXPECT_EQ(images[i].width, c.page.pixels.width) << c.name;
        EXPECT_EQ(images[i].height, c.page.pixels.height) << c.name;
        // pdfimages lists whole numbers, so the expected value is rounded to the nearest: 203.2 +
        // 0.5 is cut to 203.
        EXPECT_EQ(images[i].xPpi, int(c.xDpi + 0.5)) << c.name;
        EXPECT_EQ(images[i].yPpi, int(c.yDpi + 0.5)) << c.name;
    }
}

TEST_F(PdfOutput, PageSizesComeFromTheResolution) {
    std::vector<PointSize> sizes = pdf_page_sizes(pdf_);
    ASSERT_EQ(sizes.size(), std::size(kPages));
    for (size_t i = 0; i < sizes.size(); ++i) {
        const PdfPageCase &c = kPages[i];
        // Points are pixels times 72 over dpi: 1728 at 204 dpi gives 609.882, and 203 at 203.2
        // gives 71.929. The tolerance matches the three decimals pdfinfo prints.
        EXPECT_NEAR(sizes[i].width, c.page.pixels.width * 72 / c.xDpi, 0.001) << c.name;
        EXPECT_NEAR(sizes[i].height, c.page.pixels.height * 72 / c.yDpi, 0.001) << c.name;
    }
}

TEST_F(PdfOutput, QpdfFindsNothingWrongAndTheFileUsesObjectStreams) {
    EXPECT_EQ(qpdf_problems(pdf_), "");
    std::vector<uint8_t> bytes = read_bytes(pdf_);
    std::string text(bytes.begin(), bytes.end());
    // The dictionaries of these streams stand uncompressed in the file even when their contents
    // are packed, so a plain search of the bytes finds them.
    EXPECT_NE(text.find("/Type /XRef"), std::string::npos) << "a cross-reference stream";
    EXPECT_NE(text.find("/Type /ObjStm"), std::string::npos) << "object streams";
    EXPECT_EQ(text.find("\ntrailer"), std::string::npos) << "no classic trailer";
    // rfind with position 0 matches at the start alone, which leaves the version free to change.
    EXPECT_EQ(pdf_info_field(pdf_, "Producer").rfind("faxread ", 0), 0u) << "faxread VERSION";
}

// The same pages make the same bytes, to a file or to standard output.
TEST_F(PdfOutput, StandardOutputGetsTheFilesBytes) {
    Outcome r = faxread({"convert", fax_.string(), "--format", "pdf", "-o", "-"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint8_t> file = read_bytes(pdf_);
    // Compares every byte, but prints just the two sizes on failure, as the contents are binary.
    EXPECT_TRUE(r.out == std::string(file.begin(), file.end())) << r.out.size() << " bytes against " << file.size();
}

// info tells what an untagged page's size is reckoned from.
TEST_F(PdfOutput, InfoSaysWhatAnUntaggedPageIsTakenAs) {
    Outcome text = faxread({"info", fax_.string()});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // The page numbers here and below follow from the order of kPages: the two untagged cases are
    // entries 5 and 6, so inserting a case before them changes these strings.
    EXPECT_NE(text.out.find("page 5: 2048 x 60, no resolution tags (taken as 204 x 196 dpi),"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("page 6: 300 x 50, no resolution tags (taken as 72 x 72 dpi),"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("page 1: 1728 x 300, 204 x 196 dpi,"), std::string::npos) << text.out;
    Outcome json = faxread({"info", "--json", fax_.string()});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("\"dpi\": [204, 196], \"dpiAssumed\": true"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"dpi\": [72, 72], \"dpiAssumed\": true"), std::string::npos) << json.out;
    // The page tagged in centimetres shows its converted value, 80 x 2.54 = 203.2, and is not
    // marked as assumed because the tag was there.
    EXPECT_NE(json.out.find("\"dpi\": [203.2, 203.2], \"dpiAssumed\": false"), std::string::npos) << json.out;
}

// The first page's text tags describe the document, in the Info dictionary
// and in XMP; Latin-1 comes out as UTF-8, a line break as a space.
TEST(PdfMetadata, InfoAndXmpCarryTheFaxsTags) {
    ScratchDir dir;
    FixturePage first{pattern(200, 30, 1)};
    // Text tags by TIFF number: 269 is the document name, 270 the description, 271 and 272 make
    // and model, 305 the software, 306 the date, 315 the artist and 316 the host. The maker is
    // valid UTF-8 already and must come out unchanged; the lone byte E9 in the artist is not, and
    // is read as Latin-1.
    first.textTags = {{269, "Invoices 2026"},      {270, "page one\nof three"}, {271, "Maker \xC3\x9F"},
                      {272, "FX-1000"},            {305, "Scanner 5.2"},        {306, "2026:12:24 09:15:00"},
                      {315, "A. Sender \xE9"},     {316, "fax-gw-01"}};
    FixturePage second{pattern(200, 30, 2)};
    // A title on a later page must not replace the first page's.
    second.textTags = {{269, "Another title"}};
    write_fax(dir / "tagged.fax", {first, second});
    fs::path pdf = dir / "tagged.pdf";
    Outcome r = faxread({"convert", (dir / "tagged.fax").string(), "-o", pdf.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(pdf_info_field(pdf, "Title"), "Invoices 2026");
    EXPECT_EQ(pdf_info_field(pdf, "Subject"), "page one of three");
    EXPECT_EQ(pdf_info_field(pdf, "Author"), "A. Sender \xC3\xA9");
    EXPECT_EQ(pdf_info_field(pdf, "Creator"), "Scanner 5.2");
    // Make, model and host have no field of their own in the Info dictionary, so they share
    // Keywords, joined by a semicolon and a space.
    EXPECT_EQ(pdf_info_field(pdf, "Keywords"), "Maker \xC3\x9F; FX-1000; fax-gw-01");
    // TIFF names no time zone: the date is taken as UTC.
    EXPECT_EQ(pdf_info_field(pdf, "CreationDate"), "2026-12-24T09:15:00Z");
    EXPECT_EQ(pdf_info_field(pdf, "ModDate"), "2026-12-24T09:15:00Z");
    // With -meta pdfinfo prints the XMP packet itself, so the parts below are matched as XML text,
    // not as decoded values.
    Outcome xmp = shell("pdfinfo -meta " + quoted(pdf.string()));
    ASSERT_EQ(xmp.exitCode, 0);
    for (const char *part : {"<rdf:li xml:lang=\"x-default\">Invoices 2026</rdf:li>",
                             "<xmp:CreateDate>2026-12-24T09:15:00Z</xmp:CreateDate>",
                             "<xmp:ModifyDate>2026-12-24T09:15:00Z</xmp:ModifyDate>",
                             "<xmp:CreatorTool>Scanner 5.2</xmp:CreatorTool>",
                             "<pdf:Keywords>Maker \xC3\x9F; FX-1000; fax-gw-01</pdf:Keywords>",
                             "<pdf:Producer>faxread "})
        EXPECT_NE(xmp.out.find(part), std::string::npos) << part << "\n" << xmp.out;
    EXPECT_EQ(qpdf_problems(pdf), "");
}

// A date that is not TIFF's form, or no day of the calendar, gives no
// creation date rather than a wrong one; a zone after it is not TIFF's, and
// the time would be written as UTC. Trailing spaces are padding.
TEST(PdfMetadata, AMalformedDateIsLeftOut) {
    struct Case {
        const char *tag, *expected;
    };
    // The leap years mark the border: 29 February is refused for 2025 and kept for 2024. An empty
    // expectation means that the PDF has no creation date, while the conversion still succeeds.
    const Case cases[] = {
        {"24.12.2026 09:15", ""},
        {"2026:02:30 10:00:00", ""},
        {"2025:02:29 10:00:00", ""},
        {"2026:04:31 10:00:00", ""},
        {"0000:00:00 00:00:00", ""},
        {"2026:12:24 09:15:00+02", ""},
        {"2024:02:29 10:00:00", "2024-02-29T10:00:00Z"},
        {"2026:12:24 09:15:00  ", "2026-12-24T09:15:00Z"},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        FixturePage page{pattern(200, 30, 1)};
        page.textTags = {{306, c.tag}};
        write_fax(dir / "dated.fax", {page});
        fs::path pdf = dir / "dated.pdf";
        // The cases share one file name; removing the PDF first makes sure that what is read was
        // written by this case's run.
        fs::remove(pdf);
        ASSERT_EQ(faxread({"convert", (dir / "dated.fax").string(), "-o", pdf.string()}).exitCode, 0) << c.tag;
        EXPECT_EQ(pdf_info_field(pdf, "CreationDate"), c.expected) << c.tag;
        EXPECT_EQ(qpdf_problems(pdf), "") << c.tag;
    }
}

// A sheet of A4 at fine resolution: the example of docs/faxread.md.
TEST(PdfPageSize, FineA4IsTheKnownSize) {
    ScratchDir dir;
    write_fax(dir / "a4.fax", {FixturePage{pattern(1728, 2292, 5)}});
    ASSERT_EQ(faxread({"convert", (dir / "a4.fax").string(), "-o", (dir / "a4.pdf").string()}).exitCode, 0);
    std::vector<PointSize> sizes = pdf_page_sizes(dir / "a4.pdf");
    ASSERT_EQ(sizes.size(), 1u);
    // 1728 x 72 / 204 = 609.88 and 2292 x 72 / 196 = 841.96; the tolerance of 0.05 allows for
    // expected values given to one decimal.
    EXPECT_NEAR(sizes[0].width, 609.9, 0.05);
    EXPECT_NEAR(sizes[0].height, 842.0, 0.05);
}

// Pages of Debian's manuals made fax pages by tests/data/make-pages: text,
// sparse text, a figure and a dithered photo, each fine and normal.
class RenderedPages : public ::testing::Test {
protected:
    // Renders the pages anew for each test of the fixture; if the script fails, the test body is
    // not run.
    void SetUp() override {
        Outcome made = shell("bash " + quoted(FAXREAD_MAKE_PAGES) + " " + quoted(pages_.string()));
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    // Six kinds at two resolutions give twelve names, from dense-text-fine to photo-normal,
    // matching the files make-pages writes. Fine and normal alternate.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const char *kind : {"dense-text", "medium-text", "prose", "sparse", "figure", "photo"})
            for (const char *res : {"fine", "normal"}) out.push_back(std::string(kind) + "-" + res);
        return out;
    }

    ScratchDir dir_;
    fs::path pages_ = dir_ / "pages";
};

TEST_F(RenderedPages, EachPdfPageDrawsThePbmPixelsAtItsSize) {
    for (const std::string &name : names()) {
        fs::path fax = pages_ / (name + ".fax"), pdf = dir_ / (name + ".pdf"), pbm = dir_ / (name + ".pbm");
        ASSERT_EQ(faxread({"convert", fax.string(), "-o", pdf.string()}).exitCode, 0) << name;
        ASSERT_EQ(faxread({"convert", fax.string(), "-o", pbm.string()}).exitCode, 0) << name;
        Bitmap expected = netpbm_decode(pbm).at(0);
        // The resolution is read off the name; anything without "-fine" is taken as normal.
        double yDpi = name.find("-fine") != std::string::npos ? 196 : 98;
        EXPECT_TRUE(poppler_render(pdf, 1, 204, yDpi) == expected) << "poppler, " << name;
        EXPECT_TRUE(ghostscript_render(pdf, 1, 204, yDpi) == expected) << "ghostscript, " << name;
        std::vector<PdfImage> images = pdf_images(pdf);
        ASSERT_EQ(images.size(), 1u) << name;
        EXPECT_EQ(images[0].encoding, "ccitt") << name;
        EXPECT_EQ(images[0].xPpi, 204) << name;
        EXPECT_EQ(images[0].yPpi, int(yDpi)) << name;
        std::vector<PointSize> sizes = pdf_page_sizes(pdf);
        ASSERT_EQ(sizes.size(), 1u) << name;
        // Fine and normal must give the same sheet: 2292 x 72 / 196 and 1146 x 72 / 98 both come
        // to 841.959 points.
        EXPECT_NEAR(sizes[0].width, 609.882, 0.001) << name;
        EXPECT_NEAR(sizes[0].height, 841.959, 0.001) << name;  // 2292 rows at 196, 1146 at 98
        EXPECT_EQ(qpdf_problems(pdf), "") << name;
    }
}

// Ten real pages: the PDF's own structure costs little beside the coded data.
TEST_F(RenderedPages, TenFinePagesNoLargerThanATenthOverTheTiff) {
    ScratchDir &dir = dir_;
    std::vector<FixturePage> pages;
    std::vector<std::string> all = names();
    // There are six fine names among the twelve, so the index wraps round: the loop takes the six
    // and then the first four again to reach ten pages.
    for (size_t i = 0; pages.size() < 10; ++i)
        if (all[i % all.size()].find("-fine") != std::string::npos)
            pages.push_back(FixturePage{netpbm_decode(pages_ / (all[i % all.size()] + ".pbm")).at(0)});
    write_fax(dir / "ten.fax", pages);
    ASSERT_EQ(faxread({"convert", (dir / "ten.fax").string(), "-o", (dir / "ten.pdf").string()}).exitCode, 0);
    ASSERT_EQ(faxread({"convert", (dir / "ten.fax").string(), "-o", (dir / "ten.tiff").string()}).exitCode, 0);
    uintmax_t pdf = fs::file_size(dir / "ten.pdf"), tiff = fs::file_size(dir / "ten.tiff");
    // The bound of 1.1 in whole numbers: a TIFF of 200,000 bytes allows a PDF of up to 220,000.
    EXPECT_LE(pdf * 10, tiff * 11) << pdf << " bytes of PDF, " << tiff << " of TIFF";
}

}  // namespace
