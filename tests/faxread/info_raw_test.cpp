// faxread info, raw, --help and --version.
#include <gtest/gtest.h>

#include <cstdio>

#include "Fax/Fax.h"
#include "tests/faxread/harness.h"

namespace {

using namespace fr;

// Runs faxread on small files written into a scratch folder and checks its exit code and output
// against a second source: Python's json module for the info reports, libtiff for the raw strips,
// and the module's own version call for the banner. Several tests start from the three pages built
// here, which differ in size, resolution, unit and strip count, so a value reported for the wrong
// page shows. Tests of damaged input first write a good file and then change its bytes. Each test
// makes its own folder and files, so none depends on another having run.
std::vector<FixturePage> mixed_pages() {
    FixturePage fine{pattern(1728, 200, 5)};
    FixturePage standard{pattern(1728, 100, 6), 204, 98};
    standard.rowsPerStrip = 100;
    FixturePage metric{pattern(99, 30, 7), 80, 40, 3};
    metric.rowsPerStrip = 8;
    return {fine, standard, metric};
}

// The fields a script would read, one line per page, from the parsed JSON.
const char kJsonSummary[] =
    "import json, sys\n"
    "report = json.load(open(sys.argv[1]))\n"
    "assert report['schema'] == 1\n"
    "for f in report['files']:\n"
    "    print(f['file'], f['fax'], f.get('pageCount'), f.get('error', ''))\n"
    "    for p in f.get('pages', []):\n"
    "        print(p['page'], p['width'], p['height'], p['xResolution'], p['yResolution'], p['unit'],\n"
    "              p['compression'], p['fillOrder'], p['strips'], p['photometric'], p['bitsPerPixel'], p['truncated'])\n";

TEST(Info, JsonParsesAndStatesEachPage) {
    ScratchDir dir;
    fs::path fax = dir / "mixed.fax", other = dir / "notes.txt";
    write_fax(fax, mixed_pages());
    write_bytes(other, {'h', 'e', 'l', 'l', 'o'});
    // The last page's last strip claims more than the file holds.
    std::vector<uint8_t> b = read_bytes(fax);
    // Tag 279 is StripByteCounts and page index 2 is the third page. Its last value is raised in
    // place by 5000, so the directory still parses and the page is listed in full, with only its
    // truncated flag turning True.
    put_le32(b, last_long_value(b, 2, 279), le32_at(b, last_long_value(b, 2, 279)) + 5000);
    write_bytes(fax, b);
    Outcome r = faxread({"info", "--json", fax.string(), other.string()});
    EXPECT_EQ(r.exitCode, 1) << "a file that is not a fax file counts as a failure";
    Outcome s = python_on(dir.path(), kJsonSummary, r.out);
    ASSERT_EQ(s.exitCode, 0) << s.err;
    // The space before each file line's end is the empty error that print still sets apart.
    // Resolutions come as numerator and denominator. Page 3 has 30 rows at 8 a strip, so 4 strips
    // of 8, 8, 8 and 6 rows. The text file has no pageCount key, which Python prints as None.
    EXPECT_EQ(s.out, fax.string() + " True 3 \n"
                     "1 1728 200 [204, 1] [196, 1] inch 3 1 4 0 1 False\n"
                     "2 1728 100 [204, 1] [98, 1] inch 3 1 1 0 1 False\n"
                     "3 99 30 [80, 1] [40, 1] cm 3 1 4 0 1 True\n" +
                     other.string() + " False None \n");
}

// A file that is not a fax file says why in the JSON as in the text: a
// script can tell a missing file from a PDF.
TEST(Info, JsonSaysWhyAFileIsNoFaxFile) {
    ScratchDir dir;
    fs::path missing = dir / "gone.fax", pdf = dir / "scan.pdf", tiff = dir / "scan.tif";
    write_bytes(pdf, {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'});
    write_fax(tiff, {FixturePage{pattern(64, 8, 1)}});
    std::vector<uint8_t> b = read_bytes(tiff);
    // Only the two marker bytes change, to those of a little-endian TIFF. The rest is still a
    // sound fax page, so the marker alone must decide the answer.
    b[0] = b[1] = 'I';
    write_bytes(tiff, b);
    std::vector<std::string> files = {missing.string(), pdf.string(), tiff.string()};
    std::vector<std::string> args = {"info", "--fax-only"};
    args.insert(args.end(), files.begin(), files.end());
    Outcome text = faxread(args);
    EXPECT_EQ(text.exitCode, 1);
    // Goes in just after "info", so both runs get the same files and the same --fax-only and
    // differ in output format alone.
    args.insert(args.begin() + 1, "--json");
    Outcome r = faxread(args);
    EXPECT_EQ(r.exitCode, 1);
    Outcome s = python_on(dir.path(),
                          "import json, sys\n"
                          "for f in json.load(open(sys.argv[1]))['files']:\n"
                          "    print(f['file'] + ': ' + f['notFax'], f['fax'], f['kind'])\n",
                          r.out);
    ASSERT_EQ(s.exitCode, 0) << s.err << r.out;
    std::string expected;
    // Turns each line of the text report, "path: reason", into the line the Python script should
    // print for the same file, so the two forms are held to the same wording. None is the JSON
    // null in kind.
    for (size_t start = 0, end; (end = text.out.find('\n', start)) != std::string::npos; start = end + 1)
        expected += text.out.substr(start, end - start) + " False None\n";
    EXPECT_EQ(s.out, expected);
    // These two checks pin real wording, and so keep the comparison above from passing on two
    // empty reports.
    EXPECT_NE(text.out.find(missing.string() + ": cannot open: "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(tiff.string() + ": a TIFF file, not a fax file (marker II)"), std::string::npos) << text.out;
}

// Python reads each name back as the bytes of the file it names: valid
// UTF-8 as it is, other bytes through surrogateescape.
const char kJsonNames[] =
    "import json, os, sys\n"
    "for f in json.load(open(sys.argv[1], encoding='utf-8'))['files']:\n"
    "    name = os.fsencode(f['file'])\n"
    "    print(os.path.basename(name).hex(), os.path.exists(name), f['fax'])\n";

TEST(Info, JsonStaysValidForEveryFileName) {
    ScratchDir dir;
    // In order: Latin-1 bytes that are not valid UTF-8, valid three-byte characters, the two
    // characters JSON must escape, a control character, and a UTF-8 sequence cut after two of its
    // three bytes.
    std::vector<std::string> names = {"\xE9t\xE9.fax", "\xE6\x97\xA5\xE6\x9C\xAC.fax", "quote\"back\\slash.fax",
                                      "tab\there.fax", "cut\xE6\x97.fax"};
    std::vector<std::string> args = {"info", "--json"};
    std::string expected;
    for (const std::string &n : names) {
        write_fax(dir / n, {FixturePage{pattern(64, 8, 1)}});
        args.push_back((dir / n).string());
        std::string hex;
        // The char must be unsigned: a negative one would be widened with its sign, and 0xE9 would
        // print as ffffffe9, cut to "ff" by the three-byte buffer.
        for (unsigned char c : n) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", c);
            hex += two;
        }
        expected += hex + " True True\n";
    }
    Outcome r = faxread(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Outcome s = python_on(dir.path(), kJsonNames, r.out);
    ASSERT_EQ(s.exitCode, 0) << s.err << r.out;
    EXPECT_EQ(s.out, expected);
}

TEST(Info, TextNamesEveryFileAndPage) {
    ScratchDir dir;
    fs::path fax = dir / "mixed.fax";
    write_fax(fax, mixed_pages());
    Outcome r = faxread({"info", fax.string(), sample_file().string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(fax.string() + ": fax file, 3 pages\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  page 2: 1728 x 100, 204 x 98 dpi, Group 3 1-D by the module, compression 3, fill order 1, 1 strip of 100 rows"),
              std::string::npos)
        << r.out;
    // The page whose unit is 3 must be given in dots per centimetre, not converted to dpi.
    EXPECT_NE(r.out.find("  page 3: 99 x 30, 80 x 40 dots/cm"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(sample_file().string() + ": fax file"), std::string::npos) << r.out;
}

// The cut takes the last page's value arrays: the module fails that page.
TEST(Info, BrokenPageIsReportedInTheJson) {
    ScratchDir dir;
    fs::path fax = dir / "cut.fax";
    write_fax(fax, mixed_pages());
    std::vector<uint8_t> b = read_bytes(fax);
    b.resize(b.size() - 40);
    write_bytes(fax, b);
    Outcome r = faxread({"info", "--json", fax.string()});
    EXPECT_EQ(r.exitCode, 1);
    std::string prefix = "faxread: " + fax.string() + ": page 3: ";
    // rfind from position 0 matches only at the start, so nothing may come before this message on
    // stderr.
    ASSERT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    // Drops the 9 characters of "faxread: " and the final line break, leaving "path: page 3:
    // reason", the form the JSON error field must hold. A second line on stderr would stay in the
    // message and fail the comparison.
    std::string message = r.err.substr(9, r.err.size() - 10);
    write_bytes(dir / "info.json", std::vector<uint8_t>(r.out.begin(), r.out.end()));
    Outcome e = shell("python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[\"files\"][0][\"error\"])' " +
                      quoted((dir / "info.json").string()));
    ASSERT_EQ(e.exitCode, 0) << r.out;
    EXPECT_EQ(e.out, message + "\n");
    // The prefix less its first 9 characters is the message with no reason after "page 3: ", so a
    // longer message has one.
    EXPECT_GT(message.size(), prefix.size() - 9) << "the module gave a reason";
}

TEST(Raw, EachPageIsLibtiffsRawStrips) {
    ScratchDir dir;
    fs::path fax = dir / "mixed.fax";
    write_fax(fax, mixed_pages());
    fs::path tiff = as_tiff(fax, dir.path());
    for (uint16_t page = 0; page < 3; ++page) {
        fs::path out = dir / ("page" + std::to_string(page + 1) + ".g3");
        Outcome r = faxread({"raw", fax.string(), "--page", std::to_string(page + 1), "-o", out.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The libtiff helper counts pages from 0, --page from 1.
        std::vector<uint8_t> expected = libtiff_raw_strips(tiff, page);
        // Without this, two empty results would count as a match.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(read_bytes(out), expected) << "page " << page + 1;
    }
}

// '-' is standard input for raw as for info and convert, and standard
// output beside it: the strips pass through unchanged.
TEST(Raw, StandardInputToStandardOutput) {
    ScratchDir dir;
    fs::path fax = dir / "mixed.fax";
    write_fax(fax, mixed_pages());
    Outcome r = faxread_with_stdin(fax, {"raw", "-", "--page", "2", "-o", "-"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Compared inside EXPECT_TRUE, so a mismatch does not print the strip bytes. Index 1 is the
    // page asked for as 2.
    EXPECT_TRUE(std::vector<uint8_t>(r.out.begin(), r.out.end()) == libtiff_raw_strips(as_tiff(fax, dir.path()), 1));
    r = faxread_with_stdin(dir / "mixed.fax", {"raw", "-", "--page", "4", "-o", (dir / "p4.g3").string()});
    EXPECT_EQ(r.exitCode, 1);
    // With no path to name, the message must say "standard input" instead.
    EXPECT_NE(r.err.find("standard input: page 4 asked for; the file has 3 pages"), std::string::npos) << r.err;
}

TEST(Raw, PageOutOfRangeWritesNothing) {
    ScratchDir dir;
    fs::path fax = dir / "mixed.fax";
    write_fax(fax, mixed_pages());
    Outcome r = faxread({"raw", fax.string(), "--page", "4", "-o", (dir / "x.g3").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("mixed.fax: page 4 asked for; the file has 3 pages"), std::string::npos) << r.err;
    // The page number has to be checked before the output is opened, or an empty file would be
    // left behind.
    EXPECT_FALSE(fs::exists(dir / "x.g3"));
}

TEST(Cli, VersionIsFaxreadsAndTheModules) {
    Outcome r = faxread({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    // FAXREAD_VERSION is joined to its neighbours by the preprocessor, so it must be a string
    // literal. The module's version is asked for here at run time, so the test holds for whichever
    // module is linked.
    EXPECT_EQ(r.out, "faxread " FAXREAD_VERSION "\nmodule: " + std::string(VXDLget_ver()) + "\n");
}

struct HelpCase {
    std::vector<std::string> args;
    std::vector<const char *> words;
};

// Each command's help, asked for in each way, names its options.
TEST(Cli, HelpExplainsEveryCommandAndOption) {
    std::vector<const char *> convert = {"-o", "-d", "--format", "--page", "--pages", "--all", "--files-from", "-0",
                                         "--glob", "--square", "--decoder", "-j", "-n", "--skip-existing", "--report",
                                         "--strict", "-q", "-v", "png", "pbm", "bmp", "tiff", "pdf", "-p01"};
    for (const HelpCase &c : std::vector<HelpCase>{
             {{"--help"}, {"info", "convert", "check", "raw", "help", "--version", "Exit status", "130"}},
             {{"check", "--help"}, {"--verify", "--json"}},
             {{"help", "convert"}, convert},
             {{"convert", "--help"}, convert},
             {{"info", "--help"}, {"--json", "--decoder", "'-'"}},
             {{"help", "raw"}, {"--page", "-o"}}}) {
        Outcome r = faxread(c.args);
        EXPECT_EQ(r.exitCode, 0) << c.args[0];
        // Words are looked for anywhere in the help text, so its layout and order can change
        // freely. A new option is covered only once it is added to these lists.
        for (const char *word : c.words) EXPECT_NE(r.out.find(word), std::string::npos) << c.args.back() << ": " << word;
    }
}

}  // namespace
