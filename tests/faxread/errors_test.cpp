// Bad input files: the module's message with the file's name, a failing
// exit code, no output left behind, and the other files still done.
#include <gtest/gtest.h>

#include "tests/faxread/harness.h"
#include "tests/support/fax_builder.h"

namespace {

using namespace fr;

// make gets the path of a valid one-page fax and returns the contents of the bad file; some makers
// ignore the path. message is a part of what standard error must say, not the whole line.
struct BadFile {
    const char *name;
    std::vector<uint8_t> (*make)(const fs::path &good);
    const char *message;
};
void PrintTo(const BadFile &c, std::ostream *os) { *os << c.name; }


// A TIFF of 8 bits per pixel: no fax scan, which faxread leaves alone (a
// bilevel TIFF it converts).
std::vector<uint8_t> grey_tiff(const fs::path &good) {
    std::vector<uint8_t> b = read_bytes(good);
    // Tag 258 is BitsPerSample. The marker is then set to II, the one the expected message quotes.
    change_first_page_tag(b, 258, [](uint32_t) { return uint32_t(8); });
    b[0] = b[1] = 'I';
    return b;
}

// The eight-byte PNG signature and two more bytes: enough to be named as a PNG, though there is no
// image in it.
std::vector<uint8_t> png_bytes(const fs::path &) { return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}; }

// libtiff puts the directory behind the strips: the cut loses it.
std::vector<uint8_t> cut_in_half(const fs::path &good) {
    std::vector<uint8_t> b = read_bytes(good);
    b.resize(b.size() / 2);
    return b;
}

std::vector<uint8_t> cut_in_header(const fs::path &good) {
    std::vector<uint8_t> b = read_bytes(good);
    // The two marker bytes survive, but a TIFF-style header takes 8 bytes, so the length is what
    // must be reported.
    b.resize(5);
    return b;
}

// The largest size the tags can state, half a gigabyte of rows.
std::vector<uint8_t> absurd_size(const fs::path &good) {
    // Only the first page's width and height are changed. FailureAtALaterPageKeepsThePagesBefore
    // depends on this: its second page must stay convertible. A row of 65535 pixels takes 8192
    // bytes, and 65535 such rows make about 537 million bytes.
    std::vector<uint8_t> b = read_bytes(good);
    change_first_page_tag(b, 256, [](uint32_t) { return uint32_t(0xFFFF); });
    change_first_page_tag(b, 257, [](uint32_t) { return uint32_t(0xFFFF); });
    return b;
}

std::vector<uint8_t> empty(const fs::path &) { return {}; }
std::vector<uint8_t> pdf_bytes(const fs::path &) {
    // The file is to be recognised by its first bytes; what follows is one empty object and no
    // page.
    std::string s = "%PDF-1.4\n%\xE2\xE3\n1 0 obj\n<<>>\nendobj\n";
    return std::vector<uint8_t>(s.begin(), s.end());
}
std::vector<uint8_t> four_random_bytes(const fs::path &) { return {0x9C, 0x11, 0xE7, 0x42}; }

// The header's first directory offset far past the end of the file.
std::vector<uint8_t> directory_past_the_end(const fs::path &good) {
    std::vector<uint8_t> b = read_bytes(good);
    // The size is fixed, with zeros as filling, because the expected message quotes it as 93,119
    // bytes.
    b.resize(93119, 0);
    set_header_directory(b, 100000000);
    return b;
}

// Puts a valid one-page fax and the bad file made from it side by side in the scratch folder, so
// that the tests can convert either alone or both in one run.
class BadInput : public ::testing::TestWithParam<BadFile> {
protected:
    void SetUp() override {
        FixturePage one{pattern(120, 90, 4)};
        one.rowsPerStrip = 90;
        write_fax(good_, {one});
        bad_ = dir_ / "bad.fax";
        // Comes after good.fax is written, since several makers read that file.
        write_bytes(bad_, GetParam().make(good_));
    }

    ScratchDir dir_;
    // Initialised from dir_, so it has to be declared after it: members are built in the order of
    // their declaration.
    fs::path good_ = dir_ / "good.fax";
    fs::path bad_;
};

TEST_P(BadInput, ConvertFailsWithTheReasonAndLeavesNothing) {
    // A separate folder for outputs, so that the listing at the end shows leftovers alone,
    // temporary files included.
    fs::path outDir = dir_ / "out";
    fs::create_directories(outDir);
    for (const char *ext : {".png", ".bmp", ".tiff"}) {
        Outcome r = faxread({"convert", bad_.string(), "-o", (outDir / (std::string("x") + ext)).string()});
        EXPECT_EQ(r.exitCode, 1) << ext;
        EXPECT_NE(r.err.find(bad_.string() + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
        // Standard output lists the files written, so it has to be empty when none was.
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(names_in(outDir), std::vector<std::string>{});
}

TEST_P(BadInput, DoesNotStopTheOtherFiles) {
    fs::path folder = dir_ / "out";
    // The bad file and one that does not exist go in along with a good one, with two workers. The
    // exit code must report the failures although one file succeeded.
    Outcome r = faxread({"convert", good_.string(), bad_.string(), (dir_ / "missing.fax").string(), "-j", "2",
                     "--format", "png", "-d", folder.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("missing.fax: cannot open"), std::string::npos) << r.err;
    // good.fax has one page, so its output is the plain stem. The exact listing also rules out an
    // empty file for either failed input.
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"good.png"});
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadInput,
    ::testing::Values(BadFile{"GreyTiff", grey_tiff, "a TIFF file, not a fax file (marker II)"},
                      BadFile{"PngFile", png_bytes, "a PNG file"},
                      BadFile{"PdfFile", pdf_bytes, "a PDF file"},
                      BadFile{"Empty", empty, "empty file"},
                      BadFile{"FourRandomBytes", four_random_bytes, "too short for a fax header (4 bytes)"},
                      BadFile{"CutDirectory", cut_in_half, "lies past the end"},
                      BadFile{"DirectoryPastTheEnd", directory_past_the_end,
                              "page directory at offset 100000000 lies past the end (93,119 bytes)"},
                      BadFile{"CutHeader", cut_in_header, "too short for a fax header (5 bytes)"},
                      BadFile{"AbsurdSize", absurd_size, "more than faxread takes on"}),
    [](const auto &info) { return std::string(info.param.name); });

// A cut file is converted as far as it goes, with a warning; raw output,
// which promises the stored bytes, refuses it.
TEST(CutFile, IsConvertedWithAWarningButNotExportedRaw) {
    // The picture itself is unharmed by this cut: the decoded page is compared with the full
    // source pixels further down, so the warning has to come from the length of the data and not
    // from lost rows.
    ScratchDir dir;
    FixturePage one{pattern(120, 90, 4)};
    write_cut_fax(dir.path(), one);

    Outcome r = faxread({"convert", (dir / "cut.fax").string(), "-o", (dir / "cut.pbm").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("warning: " + (dir / "cut.fax").string() + ": page 1: the coded data runs past the end"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(netpbm_decode(dir / "cut.pbm"), std::vector<Bitmap>{one.pixels});

    r = faxread({"raw", (dir / "cut.fax").string(), "--page", "1", "-o", (dir / "cut.raw").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("runs past the end of the file"), std::string::npos) << r.err;
    // The refusal must come without leaving a partial file at the output name.
    EXPECT_FALSE(fs::exists(dir / "cut.raw"));
}

TEST(ConvertErrors, PageOutOfRangeSaysHowManyThereAre) {
    ScratchDir dir;
    write_fax(dir / "two.fax", {FixturePage{pattern(64, 20, 1)}, FixturePage{pattern(64, 20, 2)}});
    Outcome r = faxread({"convert", (dir / "two.fax").string(), "--page", "3", "-o", (dir / "p.png").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("two.fax: page 3 asked for; the file has 2 pages"), std::string::npos) << r.err;
    // The fax itself is in the folder being listed, so it is the one name expected; p.png must not
    // appear.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"two.fax"});
}

// Each output is put in place once complete: a file that fails at a later
// page keeps the pages written before it, and its manifest line lists them.
// The pages kept count in the manifest and in the summary alike.
TEST(ConvertErrors, FailureAtALaterPageKeepsThePagesBefore) {
    ScratchDir dir;
    FixturePage first{pattern(64, 20, 1)}, second{pattern(64, 20, 2)};
    write_fax(dir / "two.fax", {first, second});
    // The argument is worked out before write_bytes is called, so the file is read completely
    // before it is overwritten in place.
    write_bytes(dir / "two.fax", absurd_size(dir / "two.fax"));
    fs::path out = dir / "out", manifest = dir / "manifest.jsonl";
    // The order of the list matters: page 2 is converted first and page 1, the oversized one,
    // fails after it. With 1,2 the failure would come before there was a page to keep.
    Outcome r = faxread({"convert", (dir / "two.fax").string(), "--pages", "2,1", "--format", "pbm", "-d",
                         out.string(), "--report", manifest.string(), "-v"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("two.fax: page 1: 65535 x 65535 pixels is more than faxread takes on"), std::string::npos)
        << r.err;
    // The same file counts as failed and still adds its one finished page to the total.
    EXPECT_NE(r.err.find("1 file, 1 page converted, 0 with warnings, 1 failed"), std::string::npos) << r.err;
    // The name carries the page number because two pages were asked for, even though one was made.
    ASSERT_EQ(names_in(out), std::vector<std::string>{"two-p2.pbm"});
    EXPECT_EQ(netpbm_decode(out / "two-p2.pbm"), std::vector<Bitmap>{second.pixels});
    std::vector<uint8_t> bytes = read_bytes(manifest);
    std::string line(bytes.begin(), bytes.end());
    // The first "pages" is a count, the one inside "outputs" a list of page numbers: one page was
    // written, and it was page 2.
    EXPECT_NE(line.find("\"status\": \"failed\", \"pages\": 1, \"outputs\": [{\"path\": \"" + (out / "two-p2.pbm").string() +
                        "\", \"pages\": [2]"),
              std::string::npos)
        << line;
}

// A file already at the output name stays as it was when the new one fails.
TEST(ConvertErrors, FailureKeepsAnEarlierOutput) {
    ScratchDir dir;
    // Four bytes are too short for a header, so the conversion fails whatever they say.
    write_bytes(dir / "bad.fax", {'I', 'I', 42, 0});
    write_bytes(dir / "old.png", {1, 2, 3});
    EXPECT_EQ(faxread({"convert", (dir / "bad.fax").string(), "-o", (dir / "old.png").string()}).exitCode, 1);
    // The three bytes are no PNG; they only have to come back unchanged, which shows that the old
    // file was neither emptied nor replaced.
    EXPECT_EQ(read_bytes(dir / "old.png"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"bad.fax", "old.png"}));
}

struct UsageCase {
    const char *name;
    std::vector<std::string> args;
    const char *message;
};
void PrintTo(const UsageCase &c, std::ostream *os) { *os << c.name; }


class Usage : public ::testing::TestWithParam<UsageCase> {};

// The inputs named in the cases, such as x.fax, are not created by the test. The usage message
// must therefore come before an attempt to open them.
TEST_P(Usage, IsRefusedBeforeAnyWork) {
    ScratchDir dir;
    // A copy, because the parameter is const and the @ arguments are rewritten in place.
    std::vector<std::string> args = GetParam().args;
    for (std::string &a : args)
        if (a.rfind("@", 0) == 0) a = (dir / a.substr(1)).string();
    Outcome r = faxread(args);
    // 2 stands for a wrong command line, apart from the 1 that the tests above expect for a file
    // that fails.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // Not even the folder named by -d may have been made, which matters for the cases with @out.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

// Empty values are tried both ways, as --glob= and as a separate empty argument after --report.
// For the page list 1,5-3 the message has to quote the faulty item, not the whole list.
INSTANTIATE_TEST_SUITE_P(
    Lines, Usage,
    ::testing::Values(UsageCase{"NoCommand", {}, "no command"},
                      UsageCase{"UnknownCommand", {"show", "x.fax"}, "unknown command show"},
                      UsageCase{"NoOutput", {"convert", "x.fax"}, "no output given (-o FILE or -d DIR)"},
                      UsageCase{"UnknownExtension", {"convert", "x.fax", "-o", "@x.jpg"}, "cannot tell the format"},
                      UsageCase{"UnknownFormat", {"convert", "x.fax", "--format", "gif", "-o", "@x"}, "unknown format"},
                      UsageCase{"PageZero", {"convert", "x.fax", "--page", "0", "-o", "@x.png"}, "'0' is not a page number from 1"},
                      UsageCase{"PageAndAll", {"convert", "x.fax", "--page", "1", "--all", "-o", "@x.png"}, "exclude"},
                      UsageCase{"OutputFileForTwoInputs", {"convert", "a.fax", "b.fax", "-o", "@x.png"},
                                "-o FILE takes one input; -d DIR takes any number"},
                      UsageCase{"OutputFileAndFolder", {"convert", "a.fax", "-o", "@x.png", "-d", "@out"}, "exclude each other"},
                      UsageCase{"FormatContradictsExtension", {"convert", "a.fax", "--format", "png", "-o", "@x.tiff"},
                                "--format png contradicts the extension of"},
                      UsageCase{"StdoutWithoutFormat", {"convert", "a.fax", "-o", "-"}, "standard output needs --format"},
                      UsageCase{"EmptyFormat", {"convert", "a.fax", "--format=", "-d", "@out"}, "--format needs a value"},
                      UsageCase{"EmptyManifest", {"convert", "a.fax", "--report", "", "-d", "@out"}, "--report needs a value"},
                      UsageCase{"EmptyPattern", {"check", "a.fax", "--glob="}, "check: --glob needs a value"},
                      UsageCase{"ManifestOnStandardOutput",
                                {"convert", "a.fax", "-o", "-", "--format", "pbm", "--report", "-"},
                                "--report names a file of its own, not standard output"},
                      UsageCase{"OutputNamesAFolder", {"convert", "a.fax", "-o", "@new/", "--format", "png"},
                                "new/ names a folder: -o names a file; -d DIR writes into a folder"},
                      UsageCase{"EmptyOutput", {"convert", "a.fax", "-o", ""}, "-o needs a value"},
                      UsageCase{"MissingLanguageBeforeTheFolder", {"convert", "a.fax", "--ocr-lang", "xx", "-d", "@out"},
                                "no text recognition data for xx"},
                      UsageCase{"BadPageList", {"convert", "a.fax", "--pages", "1,5-3", "-o", "@x.png"}, "'5-3'"},
                      UsageCase{"PageWithAList", {"convert", "a.fax", "--page", "1,2", "-o", "@x.png"}, "--pages takes a list"},
                      UsageCase{"ValueForAFlag", {"convert", "a.fax", "--all=yes", "-o", "@x.png"}, "--all takes no value"},
                      UsageCase{"StdinTwice", {"convert", "-", "--files-from", "-", "-d", "@out", "--format", "png"},
                                "cannot be both"},
                      UsageCase{"UnknownOption", {"convert", "a.fax", "--colour", "-o", "@x.png"}, "convert: unknown option --colour"},
                      UsageCase{"NoHelpOnThat", {"help", "show"}, "no help on show"},
                      UsageCase{"RawWithoutPage", {"raw", "x.fax", "-o", "@x.bin"}, "--page N"}),
    [](const auto &info) { return std::string(info.param.name); });

// A page without pixels (0 wide or 0 high) makes no image: every format
// refuses it alike, naming the page, and leaves nothing behind.
TEST(EmptyPages, AreRefusedAlikeInEveryFormat) {
    ScratchDir dir;
    // One size without width and one without height, since either alone leaves no pixels.
    for (auto [width, height] : {std::pair<uint32_t, uint32_t>{0, 10}, {100, 0}}) {
        faxtest::FaxFileBuilder b;
        // Compression 3 is Group 3. The page has a strip with data, so the refusal has to come
        // from the size and not from missing data.
        b.page().size(width, height).add(faxtest::short_tag(259, 3)).strips = {{0x00, 0x01, 0x00, 0x01}};
        fs::path file = dir / "empty.fax", out = dir / "out";
        write_bytes(file, b.bytes());
        // Written the way the message gives it: 0 x 10 for the first page, 100 x 0 for the second.
        std::string size = std::to_string(width) + " x " + std::to_string(height);
        for (const char *format : {"png", "pbm", "bmp", "tiff", "pdf"}) {
            Outcome o = faxread({"convert", file.string(), "-d", out.string(), "--format", format});
            EXPECT_EQ(o.exitCode, 1) << size << " " << format;
            EXPECT_NE(o.err.find(file.string() + ": page 1: " + size +
                                 " pixels: a page without pixels makes no image in any format\n"),
                      std::string::npos)
                << size << " " << format << ": " << o.err;
            // The output folder may or may not have been created. Testing for it first keeps
            // names_in from being called on a folder that is not there.
            EXPECT_TRUE(!fs::exists(out) || names_in(out).empty()) << size << " " << format;
        }
    }
}

}  // namespace
