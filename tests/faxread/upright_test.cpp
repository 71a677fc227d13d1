// faxread convert --rotate-pages and --deskew on a rendered page of text
// (tests/data/make-pages) turned by netpbm (pnmflip, pnmrotate) before it
// is coded: each page's decision in the manifest, the pages stood upright
// (a PDF by /Rotate over the untouched image, other formats in their
// pixels), and without the options every output as the page came.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "tests/faxread/harness.h"
#include "tests/faxread/pdf_readers.h"

namespace {

using namespace fr;

struct TurnCase {
    const char *name;
    const char *source;  // make-pages' page
    const char *netpbm;  // how the page was turned before it was coded
    float xDpi, yDpi;    // of the turned page
    uint32_t turn;       // clockwise degrees that stand it upright
};

// Square pixels, so that every reader draws a turned page pixel for pixel;
// one page at normal resolution, whose sides and resolutions trade places.
const TurnCase kTurns[] = {
    {"upright", "prose-fine", "pnmtopnm", 204, 204, 0},
    {"quarter", "prose-fine", "pnmflip -r90", 204, 204, 90},
    {"half", "prose-fine", "pnmflip -r180", 204, 204, 180},
    {"three_quarters", "prose-fine", "pnmflip -r270", 204, 204, 270},
    {"quarter_normal", "prose-normal", "pnmflip -r90", 98, 204, 90},
    {"two_degrees", "prose-fine", "pnmrotate -noantialias 2", 204, 204, 0},
};

std::string slurp(const fs::path &p) {
    std::vector<uint8_t> b = read_bytes(p);
    return std::string(b.begin(), b.end());
}

// The manifest's line for an input.
std::string line_of(const std::string &manifest, const std::string &input) {
    std::istringstream lines(manifest);
    for (std::string line; std::getline(lines, line);)
        if (line.find("/" + input + "\"") != std::string::npos) return line;
    return "";
}

std::string detected(const TurnCase &c) {
    return "\"orientation\": [{\"page\": 1, \"detected\": " + std::to_string(c.turn) + ", \"confidence\": ";
}

bool turned_in(const std::string &line) { return line.find("\"turned\": true") != std::string::npos; }

// The pages made once for all tests: each case's fax, and the source pages.
class TurnedPages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir;
        Outcome made = shell("bash " + quoted(FAXREAD_MAKE_PAGES) + " " + quoted(pages().string()));
        ASSERT_EQ(made.exitCode, 0) << made.err;
        for (const TurnCase &c : kTurns) {
            fs::path turned = *dir_ / (std::string(c.name) + ".pbm");
            Outcome t = shell(std::string(c.netpbm) + " " + quoted((pages() / (std::string(c.source) + ".pbm")).string()) +
                              " | pnmtopnm > " + quoted(turned.string()));
            ASSERT_EQ(t.exitCode, 0) << t.err;
            FixturePage page{netpbm_decode(turned).at(0), c.xDpi, c.yDpi};
            write_fax(fax(c), {page});
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static fs::path pages() { return *dir_ / "pages"; }
    static fs::path fax(const TurnCase &c) { return *dir_ / (std::string(c.name) + ".fax"); }
    static Bitmap as_given(const TurnCase &c) { return netpbm_decode(*dir_ / (std::string(c.name) + ".pbm")).at(0); }
    static Bitmap upright(const TurnCase &c) {
        return netpbm_decode(pages() / (std::string(c.source) + ".pbm")).at(0);
    }

    // Every case in one run into out, with its manifest.
    std::string convert_all(const std::string &format, const fs::path &out, std::vector<std::string> options) {
        fs::path report = out.string() + ".jsonl";
        std::vector<std::string> args = {"convert", "-q", "--format", format, "-d", out.string(), "--report", report.string()};
        args.insert(args.end(), options.begin(), options.end());
        for (const TurnCase &c : kTurns) args.push_back(fax(c).string());
        Outcome r = faxread(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");  // nothing from the recogniser or leptonica
        return slurp(report);
    }

    static ScratchDir *dir_;
    ScratchDir scratch_;
};

ScratchDir *TurnedPages::dir_ = nullptr;

// In a PDF the image is the page as it came and /Rotate stands it upright:
// both readers draw the upright page pixel for pixel.
TEST_F(TurnedPages, PdfPagesStandUprightByTheirRotateOverTheUntouchedImage) {
    fs::path out = scratch_ / "pdf";
    std::string manifest = convert_all("pdf", out, {"--rotate-pages"});
    for (const TurnCase &c : kTurns) {
        std::string line = line_of(manifest, std::string(c.name) + ".fax");
        EXPECT_NE(line.find(detected(c)), std::string::npos) << c.name << ": " << line;
        EXPECT_EQ(turned_in(line), c.turn != 0) << c.name << ": " << line;
        fs::path pdf = out / (std::string(c.name) + ".pdf");
        EXPECT_EQ(pdf_info_field(pdf, "Page rot"), std::to_string(c.turn)) << c.name;
        std::vector<PdfImage> images = pdf_images(pdf);
        ASSERT_EQ(images.size(), 1u) << c.name;
        Bitmap given = as_given(c);
        EXPECT_EQ(images[0].width, given.width) << c.name;
        EXPECT_EQ(images[0].height, given.height) << c.name;
        EXPECT_EQ(qpdf_problems(pdf), "") << c.name;
        if (c.xDpi != c.yDpi || std::string(c.name) == "two_degrees") continue;
        EXPECT_TRUE(poppler_render(pdf, 1, c.xDpi, c.yDpi) == upright(c)) << "poppler, " << c.name;
        EXPECT_TRUE(ghostscript_render(pdf, 1, c.xDpi, c.yDpi) == upright(c)) << "ghostscript, " << c.name;
    }
}

// Formats without a page rotation get the pixels turned, the normal
// resolution page its sides and resolutions traded back.
TEST_F(TurnedPages, OtherFormatsGetTheirPixelsTurned) {
    fs::path out = scratch_ / "tiff";
    std::string manifest = convert_all("tiff", out, {"--rotate-pages"});
    for (const TurnCase &c : kTurns) {
        EXPECT_EQ(turned_in(line_of(manifest, std::string(c.name) + ".fax")), c.turn != 0) << c.name;
        fs::path tiff = out / (std::string(c.name) + ".tiff");
        Bitmap expected = std::string(c.name) == "two_degrees" ? as_given(c) : upright(c);
        EXPECT_TRUE(netpbm_decode(tiff).at(0) == expected) << c.name;
        Outcome info = shell("tiffinfo " + quoted(tiff.string()));
        float x = c.turn % 180 ? c.yDpi : c.xDpi, y = c.turn % 180 ? c.xDpi : c.yDpi;
        char want[64];
        std::snprintf(want, sizeof want, "Resolution: %g, %g pixels/inch", x, y);
        EXPECT_NE(info.out.find(want), std::string::npos) << c.name << ": " << info.out;
    }
}

// Without the options, and with a threshold no page reaches, every page
// comes out as it came in, and the manifest says nothing of orientation.
TEST_F(TurnedPages, WithoutTheOptionOrBelowTheThresholdPagesStayAsTheyCame) {
    for (std::vector<std::string> options :
         {std::vector<std::string>{}, std::vector<std::string>{"--rotate-pages-threshold", "1000"}}) {
        fs::path out = scratch_ / ("png" + std::to_string(options.size()));
        std::string manifest = convert_all("png", out, options);
        EXPECT_EQ(manifest.find("turned\": true"), std::string::npos) << manifest;
        EXPECT_EQ(manifest.find("skew"), std::string::npos);
        EXPECT_EQ(manifest.find("orientation") != std::string::npos, !options.empty());
        for (const TurnCase &c : kTurns)
            EXPECT_TRUE(netpbm_decode(out / (std::string(c.name) + ".png")).at(0) == as_given(c)) << c.name;
        fs::path pdf = scratch_ / ("half" + std::to_string(options.size()) + ".pdf");
        std::vector<std::string> args = {"convert", fax(kTurns[2]).string(), "-o", pdf.string()};
        args.insert(args.end(), options.begin(), options.end());
        ASSERT_EQ(faxread(args).exitCode, 0);
        EXPECT_EQ(pdf_info_field(pdf, "Page rot"), "0");
    }
}

// The text layer of a turned page was recognised upright and lies over the
// upright page's words as a reader shows them.
TEST_F(TurnedPages, TheTextLayerLiesOverTheUprightWords) {
    const std::regex box(R"re(xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)")re");
    for (const TurnCase &c : {kTurns[1], kTurns[2], kTurns[3]}) {
        fs::path pdf = scratch_ / (std::string(c.name) + ".pdf");
        Outcome r = faxread({"convert", fax(c).string(), "--rotate-pages", "--ocr", "-o", pdf.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        Bitmap image = upright(c);
        Outcome boxes = shell("pdftotext -bbox " + quoted(pdf.string()) + " -");
        ASSERT_EQ(boxes.exitCode, 0) << boxes.err;
        int words = 0, inked = 0;
        for (std::sregex_iterator it(boxes.out.begin(), boxes.out.end(), box), end; it != end; ++it) {
            auto pixel = [&](int i, uint32_t limit) {
                return std::min<uint32_t>(limit, uint32_t(std::max(0.0, std::stod((*it)[i]) * c.xDpi / 72)));
            };
            uint32_t x0 = pixel(1, image.width), y0 = pixel(2, image.height);
            uint32_t x1 = pixel(3, image.width), y1 = pixel(4, image.height);
            bool ink = false;
            for (uint32_t y = y0; y < y1 && !ink; ++y)
                for (uint32_t x = x0; x < x1 && !ink; ++x) ink = image.black(x, y);
            ++words;
            inked += ink;
        }
        EXPECT_GT(words, 100) << c.name;
        EXPECT_GE(inked, words * 95 / 100) << c.name;
        EXPECT_NE(boxes.out.find(">contour<"), std::string::npos) << c.name;
    }
}

// The page turned by two degrees is found so and straightened: its pixels
// change, and the straightened page shows no skew; an upright page is left
// exactly as it is.
TEST_F(TurnedPages, DeskewStraightensTheSlightlyTurnedPageOnly) {
    fs::path out = scratch_ / "deskew";
    std::string manifest = convert_all("pbm", out, {"--deskew"});
    const std::regex skew(R"re("skew": \[\{"page": 1, "degrees": (-?[\d.]+), "straightened": (true|false)\}\])re");
    std::smatch m;
    std::string slight = line_of(manifest, "two_degrees.fax");
    ASSERT_TRUE(std::regex_search(slight, m, skew)) << slight;
    EXPECT_NEAR(std::stod(m[1]), 2.0, 0.3);
    EXPECT_EQ(m[2], "true");
    Bitmap straightened = netpbm_decode(out / "two_degrees.pbm").at(0);
    EXPECT_FALSE(straightened == as_given(kTurns[5]));
    std::string upright = line_of(manifest, "upright.fax");
    ASSERT_TRUE(std::regex_search(upright, m, skew)) << upright;
    EXPECT_LT(std::abs(std::stod(m[1])), 0.1);
    EXPECT_EQ(m[2], "false");
    EXPECT_TRUE(netpbm_decode(out / "upright.pbm").at(0) == as_given(kTurns[0]));

    fs::path again = scratch_ / "again.fax", report = scratch_ / "again.jsonl";
    write_fax(again, {FixturePage{straightened, 204, 204}});
    ASSERT_EQ(faxread({"convert", again.string(), "--deskew", "--report", report.string(), "-o",
                       (scratch_ / "again.pbm").string()})
                  .exitCode,
              0);
    std::string line = slurp(report);
    ASSERT_TRUE(std::regex_search(line, m, skew)) << line;
    EXPECT_LT(std::abs(std::stod(m[1])), 0.3) << line;
}

// A page fed steeper than the skew search looks leaves leptonica's search at
// its edge, which leptonica would say on standard error: the page is left
// as it came, and faxread's own messages are all there is.
TEST_F(TurnedPages, DeskewSaysNothingOfAPageSteeperThanItsSearch) {
    fs::path steep = scratch_ / "steep.pbm", fax = scratch_ / "steep.fax";
    Outcome t = shell("pnmrotate -noantialias 8 " + quoted((pages() / "prose-fine.pbm").string()) + " | pnmtopnm > " +
                      quoted(steep.string()));
    ASSERT_EQ(t.exitCode, 0) << t.err;
    write_fax(fax, {FixturePage{netpbm_decode(steep).at(0), 204, 204}});
    for (const char *out : {"steep-out.pbm", "steep-out.pdf"}) {
        Outcome r = faxread({"convert", "-q", fax.string(), "--deskew", "--ocr", "-o", (scratch_ / out).string()});
        EXPECT_EQ(r.exitCode, 0) << out;
        EXPECT_EQ(r.err, "") << out;
    }
    EXPECT_TRUE(netpbm_decode(scratch_ / "steep-out.pbm").at(0) == netpbm_decode(steep).at(0));
}

}  // namespace
