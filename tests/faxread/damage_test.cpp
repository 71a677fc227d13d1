// Rows the module could not decode cleanly, through every command: the
// interop data set's pages damaged four ways (damaged.txt says where libtiff
// and the module place the damage) warn in convert and its manifest, fail
// --strict and check, and check --json gives their ranges; the clean pages of
// every encoder in the set (peers.txt, manifest.txt) report nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/faxread/harness.h"

namespace {

using namespace fr;

// Gives an empty path when the variable is not set. The tests check for that first, since the file
// names would otherwise be looked up in the working directory.
fs::path interop_dir() {
    const char *dir = std::getenv("FAX_INTEROP_DIR");
    return dir ? fs::path(dir) : fs::path();
}

// The first damaged row may lie anywhere from firstFrom to firstTo, both included. A last of -1
// means that no last row is expected.
struct DamagedCase {
    std::string file;
    uint32_t firstFrom = 0, firstTo = 0;  // the module's rows, from 0
    int64_t last = -1;
};

// If the file cannot be opened the list is simply empty, and the caller's check for four cases
// catches that.
std::vector<DamagedCase> damaged_cases() {
    std::ifstream in(interop_dir() / "damaged.txt");
    std::vector<DamagedCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        DamagedCase c;
        std::string damage, pbm;
        uint32_t width = 0, height = 0;
        // The columns are read by position, so those not needed are still read to reach the ones
        // behind them. If the final column is absent, c.last keeps its -1.
        fields >> c.file >> damage >> pbm >> width >> height >> c.firstFrom >> c.firstTo >> c.last;
        cases.push_back(c);
    }
    return cases;
}

// The fax files of a manifest (those with their fax data at offset 0).
std::vector<std::string> manifest_files(const std::string &name) {
    std::ifstream in(interop_dir() / name);
    std::vector<std::string> files;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string file, source;
        // Starts at 1 so that a line ending before the third column is not taken for one with
        // offset 0.
        size_t offset = 1;
        fields >> file >> source >> offset;
        if (offset == 0) files.push_back(file);
    }
    return files;
}

// check --json's damaged rows of each page, as the text check prints them.
const char kDamagedRows[] =
    "import json, sys\n"
    "for f in json.load(open(sys.argv[1]))['files']:\n"
    "    for p in f['pages']:\n"
    "        assert not p['damageJoined'] and not p['clean'] and p['warnings'] == []\n"
    "        for first, last in p['damagedRows']:\n"
    "            rows = 'row %d' % first if first == last else 'rows %d-%d' % (first, last)\n"
    "            print('page %d: %s did not decode cleanly' % (p['page'], rows))\n";

// The manifest holds one JSON object a line, so each line is parsed by itself; the warnings come
// out in the order they were recorded.
const char kManifestWarnings[] =
    "import json, sys\n"
    "for line in open(sys.argv[1]):\n"
    "    for w in json.loads(line)['warnings']:\n"
    "        print(w)\n";

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "rows 450-468" or "row 302": the first row and the last.
std::pair<uint32_t, uint32_t> rows_in(const std::string &line) {
    // Searching from "row" on passes over the page number: in "page 1: rows 450-468 did not" the
    // first digits found are those of 450.
    size_t at = line.find("row");
    size_t digits = line.find_first_of("0123456789", at);
    uint32_t first = uint32_t(std::stoul(line.substr(digits)));
    size_t dash = line.find('-', digits);
    size_t space = line.find(' ', digits);
    // A dash counts only before the next space. In "row 302 did not" there is none, find gives
    // npos, which is larger than any position, and 302 becomes the last row too.
    uint32_t last = dash < space ? uint32_t(std::stoul(line.substr(dash + 1))) : first;
    return {first, last};
}

// The rows come from check --json once, are compared with damaged.txt, and then serve as the
// expected wording for the text check, the warnings of convert and the manifest. A failure in the
// first step therefore ends the test.
TEST(Damage, EachDamagedPageIsNamedWithItsRowsByEveryCommand) {
    ASSERT_FALSE(interop_dir().empty()) << "FAX_INTEROP_DIR is not set";
    std::vector<DamagedCase> cases = damaged_cases();
    ASSERT_EQ(cases.size(), 4u);
    for (const DamagedCase &c : cases) {
        SCOPED_TRACE(c.file);
        ScratchDir dir;
        std::string input = (interop_dir() / c.file).string();

        Outcome json = faxread({"check", "--json", input});
        EXPECT_EQ(json.exitCode, 1) << json.err;
        Outcome rows = python_on(dir.path(), kDamagedRows, json.out);
        ASSERT_EQ(rows.exitCode, 0) << rows.err << json.out;
        std::vector<std::string> lines = lines_of(rows.out);
        ASSERT_FALSE(lines.empty()) << json.out;
        // Rows from 1: the module's first damaged row, and its last, plus one.
        std::pair<uint32_t, uint32_t> first = rows_in(lines.front()), last = rows_in(lines.back());
        // damaged.txt counts rows from 0, the messages from 1: a range of 449 to 451 accepts 450
        // to 452 as the first reported row.
        EXPECT_GE(first.first, c.firstFrom + 1) << lines.front();
        EXPECT_LE(first.first, c.firstTo + 1) << lines.front();
        if (c.last >= 0) {
            EXPECT_EQ(last.second, uint32_t(c.last) + 1) << lines.back();
        }

        Outcome text = faxread({"check", input});
        EXPECT_EQ(text.exitCode, 1);
        // The problem count must equal the number of damaged ranges, so a range counted a second
        // time as a warning would fail here.
        std::string expected = input + ": 1 page, " + std::to_string(lines.size()) +
                               (lines.size() == 1 ? " problem\n" : " problems\n");
        for (const std::string &l : lines) expected += "  " + l + "\n";
        EXPECT_EQ(text.out.substr(0, expected.size()), expected) << "said once, not again as a warning";

        fs::path manifest = dir / "manifest.jsonl";
        Outcome convert = faxread({"convert", input, "-o", (dir / "page.pbm").string(), "--report", manifest.string()});
        // Without --strict damage is only a warning: the exit code is 0 and the page is written.
        EXPECT_EQ(convert.exitCode, 0) << convert.err;
        EXPECT_TRUE(fs::exists(dir / "page.pbm"));
        Outcome warnings = shell("python3 -c " + quoted(kManifestWarnings) + " " + quoted(manifest.string()));
        ASSERT_EQ(warnings.exitCode, 0) << warnings.err;
        // Both texts are built from the same lines; standard error has the program's prefix in
        // front, the manifest does not. As said is searched for in one piece, the warnings must
        // follow each other without other output between them.
        std::string said, inManifest;
        for (const std::string &l : lines) {
            said += "faxread: warning: " + input + ": " + l + "\n";
            inManifest += input + ": " + l + "\n";
        }
        EXPECT_NE(convert.err.find(said), std::string::npos) << convert.err;
        // Full equality, unlike the search above: the manifest may hold no further warning.
        EXPECT_EQ(warnings.out, inManifest);

        Outcome strict = faxread({"convert", input, "-o", (dir / "strict.pbm").string(), "--strict"});
        EXPECT_NE(strict.exitCode, 0);
        EXPECT_NE(strict.err.find(said), std::string::npos) << strict.err;
    }
}

// Guards against false alarms: pages known to be clean must pass both check and a strict convert.
TEST(Damage, CleanPagesOfEveryEncoderReportNothing) {
    ASSERT_FALSE(interop_dir().empty()) << "FAX_INTEROP_DIR is not set";
    ScratchDir dir;
    fs::path folder = dir / "clean";
    fs::create_directories(folder);
    std::vector<std::string> files = manifest_files("peers.txt");
    for (const std::string &f : manifest_files("manifest.txt")) files.push_back(f);
    ASSERT_GE(files.size(), 10u);
    // copy_file throws when the target exists, so a name listed in both files would fail the test
    // rather than be counted twice.
    for (const std::string &f : files) fs::copy_file(interop_dir() / f, folder / f);
    // Makes sure that the set still has a page from each of these encoders, going by the file
    // names; otherwise the test could pass without them.
    for (const char *encoder : {"pbm2g3", "efix", "pbmtog3", "tiffcp"}) {
        bool found = false;
        for (const std::string &f : files) found |= f.find(encoder) != std::string::npos;
        EXPECT_TRUE(found) << "no page of " << encoder;
    }

    Outcome check = faxread({"check", folder.string()});
    EXPECT_EQ(check.exitCode, 0) << check.out;
    // Both numbers must be the full count, so a file that check passed over shows up as well as
    // one it complains about.
    EXPECT_NE(check.out.find(std::to_string(files.size()) + " files checked: " + std::to_string(files.size()) + " clean"),
              std::string::npos)
        << check.out;
    Outcome convert = faxread({"convert", folder.string(), "-d", (dir / "out").string(), "--format", "pbm", "--strict"});
    EXPECT_EQ(convert.exitCode, 0) << convert.err;
    EXPECT_EQ(convert.err.find("warning:"), std::string::npos) << convert.err;
    // The space in front of the 0 keeps a count such as 10 from matching.
    EXPECT_NE(convert.err.find(" 0 with warnings, 0 failed"), std::string::npos) << convert.err;
}

}  // namespace
