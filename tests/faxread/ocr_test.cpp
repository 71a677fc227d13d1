// faxread convert --ocr: pages rendered from Debian's PDF manuals
// (tests/data/make-pages) recognised into an invisible text layer that
// pdftotext reads back, checked against the source page's own text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>

#include "tests/faxread/harness.h"
#include "tests/faxread/pdf_readers.h"
#include "tests/support/fax_builder.h"

namespace {

using namespace fr;

// Runs the faxread program with text recognition switched on and judges the results from outside,
// through its exit codes, messages, reports and files, and through poppler, ghostscript and qpdf.
// The OcrPages tests render manual pages to fax files first, convert them with recognise(), then
// compare the PDFs with the source text or with a plain PBM conversion of the same fax. The
// OcrText tests use a three-page sample or small built files for sidecar, report and empty-page
// rules. Two parameterised suites cover oversized pages and refused language names. Tests share no
// files, since each works in its own scratch directory.
const char *const kTextPages[] = {"dense-text", "medium-text", "prose"};

// Horizontal resolution is not kept here because the tests pass 204 dpi for x at both settings;
// yDpi alone tells the renderers how tall a pixel is.
struct Resolution {
    const char *name;
    double yDpi;
    double leastRecall;  // over the text pages, on average
};
// Normal has half the rows of fine for the same sheet, so the recogniser sees less detail and its
// floor is lower.
const Resolution kResolutions[] = {{"fine", 196, 0.93}, {"normal", 98, 0.88}};

std::string slurp_text(const fs::path &p) {
    std::vector<uint8_t> b = read_bytes(p);
    return std::string(b.begin(), b.end());
}

// Words as runs of letters and digits; bytes of UTF-8 sequences count as letters.
std::map<std::string, int> word_counts(const std::string &text) {
    std::map<std::string, int> counts;
    std::string word;
    // The appended space ends a word that runs up to the end of the text; without it "one two"
    // would count just "one".
    for (char c : text + " ") {
        // std::isalnum is undefined for negative values other than EOF, and a plain char may be
        // negative for bytes from 0x80 up, so the byte is made unsigned first.
        unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || u >= 0x80) {
            word += c;
        } else if (!word.empty()) {
            ++counts[word];
            word.clear();
        }
    }
    return counts;
}

// The share of the source's words, counted with repeats, that the text has.
double recall(const std::string &source, const std::string &found) {
    std::map<std::string, int> want = word_counts(source), got = word_counts(found);
    int total = 0, hit = 0;
    for (const auto &[word, n] : want) {
        total += n;
        auto it = got.find(word);
        // Taking the smaller count stops repeats from earning extra credit: a word wanted 5 times
        // and found 3 times adds 3, found 8 times it adds 5. Words that the source lacks are never
        // looked at, so recall does not punish invented text.
        hit += it == got.end() ? 0 : std::min(n, it->second);
    }
    // A source without words gives 0 rather than a division by zero, so an empty source text file
    // pulls the average down instead of passing unnoticed.
    return total ? double(hit) / total : 0;
}

// Returns what the tool printed even when it failed: a fatal ASSERT cannot be used in a function
// that returns a value, so the failure is recorded and the caller goes on with the output there
// is.
std::string pdftotext(const fs::path &pdf) {
    Outcome r = shell("pdftotext -enc UTF-8 " + quoted(pdf.string()) + " -");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// One make-pages run, and --ocr conversions of some of its text pages at
// fine and normal resolution, in parallel workers.
class OcrPages : public ::testing::Test {
protected:
    // Runs before every test of the fixture, so each one renders its pages afresh. A fatal failure
    // here makes googletest skip the test body.
    void SetUp() override {
        Outcome made = shell("bash " + quoted(FAXREAD_MAKE_PAGES) + " " + quoted(pages_.string()));
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    // Makes one faxread run over two inputs per page name, so three names fill the six workers.
    // The ASSERT leaves just this function on failure, which is why callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    void recognise(const std::vector<const char *> &pages) {
        std::vector<std::string> args = {"convert", "--format", "pdf", "--ocr", "-j", "6", "-d", out_.string()};
        for (const char *page : pages)
            for (const Resolution &r : kResolutions) args.push_back((pages_ / fax_name(page, r)).string());
        Outcome r = faxread(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    // The stem ties a page's files together: "prose" at fine gives prose-fine, hence
    // prose-fine.fax as input and prose-fine.pdf as output.
    static std::string stem(const char *page, const Resolution &r) { return std::string(page) + "-" + r.name; }
    static std::string fax_name(const char *page, const Resolution &r) { return stem(page, r) + ".fax"; }
    fs::path pdf(const char *page, const Resolution &r) const { return out_ / (stem(page, r) + ".pdf"); }

    // Converts the fax without --ocr, so the reference pixels do not depend on recognition. The
    // PBM goes to the scratch directory itself, apart from the PDFs in out_.
    Bitmap pbm_of(const char *page, const Resolution &r) const {
        fs::path pbm = dir_ / (stem(page, r) + ".pbm");
        Outcome c = faxread({"convert", (pages_ / fax_name(page, r)).string(), "-o", pbm.string()});
        EXPECT_EQ(c.exitCode, 0) << c.err;
        return netpbm_decode(pbm).at(0);
    }

    // Must stay declared before pages_ and out_: members are initialised in declaration order, and
    // both paths are built from this one.
    ScratchDir dir_;
    fs::path pages_ = dir_ / "pages";
    fs::path out_ = dir_ / "pdf";
};

TEST_F(OcrPages, PdftotextFindsTheSourcePagesWords) {
    ASSERT_NO_FATAL_FAILURE(recognise({std::begin(kTextPages), std::end(kTextPages)}));
    for (const Resolution &r : kResolutions) {
        double sum = 0;
        for (const char *page : kTextPages) {
            // Both resolutions are measured against the same source text, since the .txt name
            // carries no resolution.
            double share = recall(slurp_text(pages_ / (std::string(page) + ".txt")), pdftotext(pdf(page, r)));
            std::cout << page << " at " << r.name << ": " << share * 100 << "% of the words\n";
            sum += share;
        }
        // The floor holds for the mean, not for a single page: shares of 0.97, 0.90 and 0.95
        // average 0.94 and pass at fine, although one of them is under 0.93.
        EXPECT_GE(sum / std::size(kTextPages), r.leastRecall) << r.name;
    }
}

// Invisible text draws nothing: both readers still draw exactly the fax's
// pixels, from the one image of each page.
TEST_F(OcrPages, TheTextLayerChangesNoPixel) {
    ASSERT_NO_FATAL_FAILURE(recognise({"medium-text"}));
    for (const Resolution &r : kResolutions)
        for (const char *page : {"medium-text"}) {
            Bitmap expected = pbm_of(page, r);
            // Drawing at the fax's own resolution gives one output pixel per fax pixel, so the
            // comparison can be exact with no tolerance. EXPECT_TRUE on == keeps whole bitmaps out
            // of the failure message.
            EXPECT_TRUE(poppler_render(pdf(page, r), 1, 204, r.yDpi) == expected) << "poppler, " << stem(page, r);
            EXPECT_TRUE(ghostscript_render(pdf(page, r), 1, 204, r.yDpi) == expected)
                << "ghostscript, " << stem(page, r);
            EXPECT_EQ(qpdf_problems(pdf(page, r)), "") << stem(page, r);
            std::vector<PdfImage> images = pdf_images(pdf(page, r));
            // Fatal, because the next line reads images[0].
            ASSERT_EQ(images.size(), 1u) << stem(page, r);
            EXPECT_EQ(images[0].encoding, "ccitt") << stem(page, r);
        }
}

// Where pdftotext says a word is, the image has ink, and most of the page's
// ink lies inside some word: selecting text selects the words on the image.
TEST_F(OcrPages, WordsLieOverTheirInk) {
    ASSERT_NO_FATAL_FAILURE(recognise({"prose"}));
    // Picks the four edges out of a word element of the -bbox output; the page element has width
    // and height instead and does not match.
    const std::regex box(R"re(xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)")re");
    for (const Resolution &r : kResolutions) {
        const char *page = "prose";
        Bitmap image = pbm_of(page, r);
        Outcome boxes = shell("pdftotext -bbox " + quoted(pdf(page, r).string()) + " -");
        ASSERT_EQ(boxes.exitCode, 0) << boxes.err;
        // One byte per pixel, row after row. The size_t cast keeps the product out of 32-bit
        // arithmetic.
        std::vector<uint8_t> covered(size_t(image.width) * image.height, 0);
        int words = 0, inked = 0;
        for (std::sregex_iterator it(boxes.out.begin(), boxes.out.end(), box), end; it != end; ++it) {
            // Turns a coordinate in points, 72 to the inch, into a pixel index: 36 points at 98
            // dpi give 49. Clamping to 0 and to the image's size keeps the loops below inside the
            // bitmap and the covered map even when a box reaches over the edge.
            auto pixel = [&](int i, double dpi, uint32_t limit) {
                return std::min<uint32_t>(limit, uint32_t(std::max(0.0, std::stod((*it)[i]) * dpi / 72)));
            };
            // Groups 1 and 3 of the match are x and use 204 dpi, groups 2 and 4 are y and use the
            // resolution under test; the pixels are not square, so mixing them up would shift the
            // boxes.
            uint32_t x0 = pixel(1, 204, image.width), y0 = pixel(2, r.yDpi, image.height);
            uint32_t x1 = pixel(3, 204, image.width), y1 = pixel(4, r.yDpi, image.height);
            bool ink = false;
            for (uint32_t y = y0; y < y1; ++y)
                for (uint32_t x = x0; x < x1; ++x) {
                    ink = ink || image.black(x, y);
                    // Marking instead of counting means that a pixel under two overlapping boxes
                    // is still counted once in blackCovered.
                    covered[size_t(y) * image.width + x] = 1;
                }
            ++words;
            inked += ink;
        }
        size_t black = 0, blackCovered = 0;
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x) {
                black += image.black(x, y);
                blackCovered += image.black(x, y) && covered[size_t(y) * image.width + x];
            }
        // Guards the next check against passing on nothing: with no words found, 0 >= 0 would
        // hold.
        ASSERT_GT(words, 100) << r.name;
        // Integer arithmetic rounds the bound down: of 210 words, 19950 / 100 = 199 must have ink.
        EXPECT_GE(inked, words * 95 / 100) << r.name;
        // An image without black pixels would give 0 / 0, a NaN, and the comparison would fail.
        EXPECT_GE(double(blackCovered) / black, 0.75) << r.name;
    }
}

// Counts code points by skipping UTF-8 continuation bytes, those of the form 10xxxxxx: the two
// bytes C3 A9 count as one character. The report's lengths are compared in this unit, not in
// bytes.
size_t characters_in(const std::string &utf8) {
    return size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// An interrupt while pages are recognised leaves neither the outputs'
// temporary files nor the recogniser's own behind.
TEST_F(OcrPages, AnInterruptLeavesNoTemporaryFile) {
    // A temporary directory of the test's own, handed over in TMPDIR, so that whatever appears in
    // it comes from this run.
    fs::path tmp = dir_ / "tmp";
    fs::create_directories(tmp);
    // With -j 1 a single worker has six inputs to get through, which leaves more of the run ahead
    // when the signal arrives.
    std::string command = "TMPDIR=" + quoted(tmp.string()) + " " + quoted(faxread_program()) +
                          " convert --format pdf --ocr -j 1 -d " + quoted(out_.string());
    for (const char *page : kTextPages)
        for (const Resolution &r : kResolutions) command += " " + quoted((pages_ / fax_name(page, r)).string());
    // Once the recogniser's file is there, the run is under way.
    std::string script = command + " & pid=$!\n"
                         "for i in $(seq 200); do ls " + quoted(tmp.string()) + " | grep -q . && break; sleep 0.05; done\n"
                         "kill -INT $pid; wait $pid; echo $?";
    // The script looks for a first file in tmp up to 200 times with 0.05 s between, about 10 s,
    // then sends the signal and prints the exit status that wait returns.
    Outcome r = shell(script);
    // 130 is 128 plus 2, the number of SIGINT. A shell without job control starts background
    // commands with SIGINT ignored, so there the program has to set up its own handling to end
    // this way.
    EXPECT_EQ(r.out, "130\n") << r.err;
    EXPECT_TRUE(names_in(tmp).empty());
    // The interrupt may come before the output directory exists, and iterating over a missing
    // directory would throw.
    if (fs::exists(out_)) {
        // Outputs finished before the interrupt may stay; a name that starts with a dot is what
        // counts as a leftover here.
        for (const auto &e : fs::recursive_directory_iterator(out_))
            EXPECT_NE(e.path().filename().string().at(0), '.') << e.path();
    }
}

// Beside an image format the text is a file of its own: the sample's three
// pages, each with its words, a form feed between them; the report counts
// each page's characters.
TEST(OcrText, BesideOtherFormatsOnePageAfterAnother) {
    ScratchDir dir;
    fs::path out = dir / "out", report = dir / "report.jsonl";
    Outcome r = faxread({"convert", sample_file().string(), "--ocr", "--report", report.string(), "-o",
                         (out / "letter.png").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Comparing the whole list also catches surplus files. The images get page numbers, while the
    // one text file keeps the plain stem.
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"letter-p1.png", "letter-p2.png", "letter-p3.png", "letter.txt"}));
    std::string text = slurp_text(out / "letter.txt");
    std::vector<std::string> pages;
    size_t start = 0;
    // Form feeds separate pages and do not end them, so "a\fb\fc" yields a and b in the loop and c
    // from the push after it.
    for (size_t ff; (ff = text.find('\f', start)) != std::string::npos; start = ff + 1)
        pages.push_back(text.substr(start, ff - start));
    pages.push_back(text.substr(start));
    ASSERT_EQ(pages.size(), 3u) << text;
    EXPECT_NE(pages[0].find("Purchasing"), std::string::npos) << pages[0];
    EXPECT_NE(pages[1].find("technical conditions"), std::string::npos) << pages[1];
    EXPECT_NE(pages[2].find("checkerboard"), std::string::npos) << pages[2];
    // Spelled exactly as the report writes its JSON, with a space after each comma, because it is
    // searched for as plain text.
    std::string lengths = "\"textLengths\": [" + std::to_string(characters_in(pages[0])) + ", " +
                          std::to_string(characters_in(pages[1])) + ", " + std::to_string(characters_in(pages[2])) + "]";
    EXPECT_NE(slurp_text(report).find(lengths), std::string::npos) << lengths << "\n" << slurp_text(report);
}

// --sidecar puts the text of a PDF run into a file of its own, as beside
// other formats: the same text, and an output of the manifest.
TEST(OcrText, SidecarHoldsTheTextOfAPdfRun) {
    ScratchDir dir;
    // The sidecar's directory is not created by the test, so the conversion has to make it.
    fs::path report = dir / "report.jsonl", sidecar = dir / "text" / "letter.txt";
    // There is no --ocr here: --sidecar alone must switch recognition on, for the file and, as the
    // last check shows, for the PDF's own text layer.
    Outcome r = faxread({"convert", sample_file().string(), "--sidecar", sidecar.string(), "--report", report.string(),
                         "-o", (dir / "letter.pdf").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Outcome beside = faxread({"convert", sample_file().string(), "--ocr", "-o", (dir / "png" / "letter.png").string()});
    ASSERT_EQ(beside.exitCode, 0) << beside.err;
    std::string text = slurp_text(sidecar);
    EXPECT_EQ(text, slurp_text(dir / "png" / "letter.txt"));
    // Three pages have two separators between them.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 2);
    EXPECT_NE(slurp_text(report).find("\"path\": " + std::string("\"") + sidecar.string() + "\", \"pages\": [1, 2, 3]"),
              std::string::npos)
        << slurp_text(report);
    EXPECT_NE(pdftotext(dir / "letter.pdf").find("Purchasing"), std::string::npos);
}

TEST(OcrText, SidecarNeedsOneOutputOfItsOwn) {
    ScratchDir dir;
    // The first case writes to a directory, so there is no single output for the text to belong
    // to. The second repeats --sidecar with the very path that -o names.
    for (const std::vector<std::string> &extra :
         {std::vector<std::string>{"-d", dir.path().string(), "--format", "pdf"},
          std::vector<std::string>{"-o", (dir / "a.pdf").string(), "--sidecar", (dir / "a.pdf").string()}}) {
        std::vector<std::string> args = {"convert", sample_file().string(), "--sidecar", (dir / "t.txt").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        Outcome r = faxread(args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("--sidecar"), std::string::npos) << r.err;
    }
    // A refused command must not have created anything, neither the PDF nor t.txt.
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// A page on standard output has no file to put its text beside: the refusal
// names --sidecar, which gives the text a file of its own.
TEST(OcrText, APageOnStandardOutputPutsItsTextInTheSidecar) {
    ScratchDir dir;
    std::vector<std::string> args = {"convert", sample_file().string(), "--ocr", "--page", "1", "--format", "pbm", "-o", "-"};
    Outcome r = faxread(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("not standard output: name its file with --sidecar FILE, or use pdf"), std::string::npos)
        << r.err;
    // The refusal comes before any image byte reaches standard output.
    EXPECT_EQ(r.out, "");
    args.insert(args.end(), {"--sidecar", (dir / "page.txt").string()});
    r = faxread(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Standard output must start with the header of a raw PBM 1728 pixels wide; rfind with
    // position 0 tests for a prefix.
    EXPECT_EQ(r.out.rfind("P4\n1728 ", 0), 0u);
    EXPECT_NE(slurp_text(dir / "page.txt").find("Purchasing"), std::string::npos);
}

// Recognition takes pages up to A3's fax line at 400 dpi and its pixels;
// a larger page is converted, without its text, and says so.
struct LargePage {
    const char *name;
    // Size as stored in the fax, before any repeating of rows.
    uint32_t width, height;
    float yDpi;
};
// googletest calls this to show the parameter; without it a failure would print the struct's raw
// bytes.
void PrintTo(const LargePage &c, std::ostream *os) { *os << c.name; }

class PagesBeyondRecognition : public ::testing::TestWithParam<LargePage> {};

TEST_P(PagesBeyondRecognition, AreConvertedWithoutTheirText) {
    const LargePage &c = GetParam();
    ScratchDir dir;
    fs::path fax = dir / "large.fax", report = dir / "report.jsonl";
    write_fax(fax, {FixturePage{pattern(c.width, c.height, 7), 400, c.yDpi}});
    Outcome r = faxread({"convert", fax.string(), "--ocr", "--report", report.string(), "-o", (dir / "large.pdf").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The warning counts rows after repetition: at 200 dpi, 3457 stored rows become 6914, while at
    // 400 dpi the number stays as it is.
    std::string rows = std::to_string(c.height * (c.yDpi < 300 ? 2 : 1));
    std::string warning = fax.string() + ": page 1: " + std::to_string(c.width) + " x " + rows +
                          " pixels is larger than text recognition takes (at most 4864 pixels wide and 33,619,968 "
                          "pixels); the page is converted without its text";
    // Compares all of standard error, so a second warning or a changed word fails too.
    EXPECT_EQ(r.err, "faxread: warning: " + warning + "\n");
    EXPECT_NE(slurp_text(report).find("\"textLengths\": [0]"), std::string::npos) << slurp_text(report);
    EXPECT_EQ(pdf_images(dir / "large.pdf").size(), 1u);
    EXPECT_EQ(qpdf_problems(dir / "large.pdf"), "");
}

// Each case lies just past a bound. 4865 is one pixel too wide though the page is small; 4864 x
// 6912 is exactly 33,619,968 pixels, so 6913 rows are one too many; and 3457 rows pass that bound
// only once doubled to 6914.
INSTANTIATE_TEST_SUITE_P(Bound, PagesBeyondRecognition,
                         ::testing::Values(LargePage{"Wider", 4865, 64, 400}, LargePage{"Longer", 4864, 6913, 400},
                                           LargePage{"LongerWithRowsRepeated", 4864, 3457, 200}),
                         [](const auto &info) { return std::string(info.param.name); });

// A page without pixels has nothing to recognise: with --ocr it goes as it
// goes without, and its text is empty in its place among the pages'.
TEST(OcrText, APageWithoutPixelsGoesAsWithout) {
    ScratchDir dir;
    faxtest::FaxFileBuilder b;
    // Three pages of four rows, the middle one of width 0. Tag 259 is TIFF's Compression, and 3
    // stands for CCITT T.4 coding.
    for (uint32_t width : {8u, 0u, 8u}) b.page().size(width, 4).add(faxtest::short_tag(259, 3)).strips = {{0x9C, 0xC0}};
    fs::path fax = dir / "empty.fax";
    write_bytes(fax, b.bytes());
    // The plain run sets the standard: the test does not fix whether such a file converts, just
    // that --ocr ends with the same code and the same images.
    Outcome plain = faxread({"convert", fax.string(), "-o", (dir / "plain" / "p.pbm").string()});
    Outcome ocr = faxread({"convert", fax.string(), "--ocr", "-j", "3", "-o", (dir / "ocr" / "p.pbm").string()});
    EXPECT_EQ(ocr.exitCode, plain.exitCode) << ocr.err;
    std::vector<std::string> names = names_in(dir / "plain");
    // p.txt goes at the end because the lists are compared in order, and "p-" sorts before "p.".
    if (plain.exitCode == 0) names.push_back("p.txt");
    EXPECT_EQ(names_in(dir / "ocr"), names);
    for (const std::string &name : names_in(dir / "plain"))
        EXPECT_EQ(read_bytes(dir / "ocr" / name), read_bytes(dir / "plain" / name)) << name;
    if (plain.exitCode == 0) {
        // Three empty texts with two separators: the page without pixels keeps its place, so later
        // pages are not renumbered.
        EXPECT_EQ(slurp_text(dir / "ocr" / "p.txt"), "\f\f");
    }
}

// Without recognition the report has no text to count.
TEST(OcrText, NoTextLengthsWithoutOcr) {
    ScratchDir dir;
    fs::path report = dir / "report.jsonl";
    Outcome r = faxread({"convert", sample_file().string(), "--report", report.string(), "-o",
                         (dir / "letter.pdf").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string line = slurp_text(report);
    // Checked first, so that the missing field below cannot be explained by an empty report.
    EXPECT_NE(line.find("\"status\": \"converted\""), std::string::npos) << line;
    EXPECT_EQ(line.find("textLengths"), std::string::npos) << line;
}

// Every page's layer uses the same font: the PDF holds it once.
TEST(OcrText, OneFontForAllPagesOfAPdf) {
    ScratchDir dir;
    fs::path pdf = dir / "letter.pdf";
    Outcome r = faxread({"convert", sample_file().string(), "--ocr", "-o", pdf.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Outcome fonts = shell("pdffonts " + quoted(pdf.string()));
    ASSERT_EQ(fonts.exitCode, 0);
    // A font for each of the sample's three pages would make it 5 lines.
    EXPECT_EQ(std::count(fonts.out.begin(), fonts.out.end(), '\n'), 3) << fonts.out;  // heading, rule, one font
    EXPECT_EQ(qpdf_problems(pdf), "");
}

struct LanguageCase {
    const char *name;
    // Passed as it stands to --ocr-lang; several names are joined with a plus sign.
    const char *languages;
    // The message without the "faxread: " prefix and the line end, which the test adds.
    const char *message;
};
void PrintTo(const LanguageCase &c, std::ostream *os) { *os << c.name; }

class OcrLanguages : public ::testing::TestWithParam<LanguageCase> {};

// Compares the whole of standard error and requires an empty directory, so the check on languages
// has to come before any output is opened.
TEST_P(OcrLanguages, RefusedBeforeAnyWorkSayingWhatToInstall) {
    const LanguageCase &c = GetParam();
    ScratchDir dir;
    Outcome r = faxread({"convert", sample_file().string(), "--ocr-lang", c.languages, "-o",
                         (dir / "letter.pdf").string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, std::string("faxread: ") + c.message + "\n");
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// The Missing cases need a machine without data for chi_sim. Its package is spelled with a hyphen
// where the language has an underscore, and "eng+" splits into eng and an empty name.
INSTANTIATE_TEST_SUITE_P(
    Missing, OcrLanguages,
    ::testing::Values(
        LanguageCase{"Unknown", "xx", "no text recognition data for xx: install tesseract-ocr-xx"},
        LanguageCase{"OneOfSeveral", "eng+chi_sim",
                     "no text recognition data for chi_sim: install tesseract-ocr-chi-sim"},
        LanguageCase{"NotAName", "../eng", "'../eng' is not a language name (eng, deu, chi_sim, ...)"},
        LanguageCase{"Empty", "eng+", "'' is not a language name (eng, deu, chi_sim, ...)"},
        LanguageCase{"UpperCase", "eng+Deu", "no text recognition data for Deu: language names are lower case (deu)"},
        LanguageCase{"OrientationData", "eng+osd",
                     "'osd' is orientation data, not a language: --rotate-pages takes it"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
