// The command-line conventions of an archive tool: page names padded to the
// page count's width, "--" before names that look like options, --glob and
// --files-from over trees and lists, --strict and -q, and causes named for
// what is not a fax file.
#include <gtest/gtest.h>

#include "tests/faxread/harness.h"

namespace {

using namespace fr;

std::vector<FixturePage> small_pages(uint32_t count) {
    std::vector<FixturePage> pages;
    for (uint32_t i = 0; i < count; ++i) {
        FixturePage p{pattern(48, 12, 50 + i)};
        p.rowsPerStrip = 12;
        pages.push_back(p);
    }
    return pages;
}

TEST(Conventions, PageNumbersArePaddedToThePageCountsWidth) {
    ScratchDir dir;
    std::vector<FixturePage> pages = small_pages(10);
    write_fax(dir / "ten.fax", pages);
    Outcome r = faxread({"convert", (dir / "ten.fax").string(), "-d", (dir / "all").string(), "--format", "pbm"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> expected;
    for (int p = 1; p <= 10; ++p) expected.push_back(std::string("ten-p") + (p < 10 ? "0" : "") + std::to_string(p) + ".pbm");
    EXPECT_EQ(names_in(dir / "all"), expected);
    EXPECT_EQ(netpbm_decode(dir / "all" / "ten-p07.pbm"), std::vector<Bitmap>{pages[6].pixels});
    r = faxread({"convert", (dir / "ten.fax").string(), "--pages", "3,4", "-o", (dir / "two.pbm").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(netpbm_decode(dir / "two-p03.pbm"), std::vector<Bitmap>{pages[2].pixels});
    r = faxread({"convert", (dir / "ten.fax").string(), "--pages", "9-12", "-o", (dir / "x.pbm").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("ten.fax: page 11 asked for; the file has 10 pages"), std::string::npos) << r.err;
}

TEST(Conventions, DoubleDashEndsTheOptions) {
    ScratchDir dir;
    write_fax(dir / "-n.fax", small_pages(1));
    Outcome r = shell("cd " + quoted(dir.path().string()) + " && " + quoted(faxread_program()) +
                      " convert -o out.pbm -- -n.fax");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "out.pbm"));
}

// A tree narrowed by --glob; a NUL-separated list whose paths keep their
// place under the folder, without what would climb out of it.
TEST(Conventions, GlobAndListsChooseAndPlaceTheInputs) {
    ScratchDir dir;
    fs::create_directories(dir / "tree" / "sub");
    for (const char *name : {"tree/a.fax", "tree/sub/b.fax", "tree/sub/c.g3"}) write_fax(dir / name, small_pages(1));
    Outcome r = faxread({"convert", (dir / "tree").string(), "--glob", "*.fax", "-d", (dir / "out").string(),
                         "--format", "pbm"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"a.pbm", "sub"}));
    EXPECT_EQ(names_in(dir / "out" / "sub"), std::vector<std::string>{"b.pbm"});

    std::string list = std::string("tree/sub/c.g3") + '\0' + (dir / "tree" / "a.fax").string() + '\0' +
                       "./tree/../tree/sub/b.fax" + '\0' + "../" + dir.path().filename().string() + "/tree/a.fax" + '\0';
    write_bytes(dir / "list", std::vector<uint8_t>(list.begin(), list.end()));
    // The list is read in the folder the names are relative to.
    r = shell("cd " + quoted(dir.path().string()) + " && " + quoted(faxread_program()) +
                  " convert --files-from - -0 -d listed --format pbm -q",
              dir / "list");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "") << "-q lists nothing";
    EXPECT_TRUE(fs::exists(dir / "listed" / "tree" / "sub" / "c.pbm"));
    EXPECT_TRUE(fs::exists(dir / "listed" / "tree" / "sub" / "b.pbm"));
    EXPECT_TRUE(fs::exists(dir / "listed" / (dir / "tree" / "a.pbm").relative_path()));
    EXPECT_TRUE(fs::exists(dir / "listed" / dir.path().filename() / "tree" / "a.pbm")) << "no climbing out with ..";
}

// A list saved by a Windows editor as UTF-8: a byte-order mark before its
// first name and CR LF after each; the mark is no part of the name.
TEST(Conventions, ListsSavedAsWindowsTextNameTheirFiles) {
    ScratchDir dir;
    for (const char *name : {"a.fax", "b.fax"}) write_fax(dir / name, small_pages(1));
    std::string list = "\xEF\xBB\xBF" + (dir / "a.fax").string() + "\r\n" + (dir / "b.fax").string() + "\r\n";
    write_bytes(dir / "list.txt", std::vector<uint8_t>(list.begin(), list.end()));
    Outcome r = faxread({"convert", "--files-from", (dir / "list.txt").string(), "-d", (dir / "out").string(),
                         "--format", "pbm", "-q"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "out" / (dir / "a.pbm").relative_path())) << r.err;
    EXPECT_TRUE(fs::exists(dir / "out" / (dir / "b.pbm").relative_path())) << r.err;
}

// A list of lines whose names hold NUL bytes is of another shape: one from
// find -print0 given without -0 (whose first name alone would be taken), or
// one in UTF-16. It is refused whole, before anything is converted.
TEST(Conventions, ListsOfAnotherShapeAreRefused) {
    ScratchDir dir;
    for (const char *name : {"a.fax", "b.fax"}) write_fax(dir / name, small_pages(1));
    std::string a = (dir / "a.fax").string(), b = (dir / "b.fax").string();
    std::string utf16 = "\xFF\xFE";
    for (char c : a + "\r\n" + b + "\r\n") utf16 += std::string{c, '\0'};
    for (const std::string &list : {a + '\0' + b + '\0', utf16}) {
        write_bytes(dir / "list", std::vector<uint8_t>(list.begin(), list.end()));
        for (std::vector<std::string> args : {std::vector<std::string>{"check"},
                                              std::vector<std::string>{"convert", "-d", (dir / "out").string()}}) {
            args.insert(args.end(), {"--files-from", (dir / "list").string()});
            Outcome r = faxread(args);
            EXPECT_EQ(r.exitCode, 1) << args[0] << ": " << r.out << r.err;
            EXPECT_NE(r.err.find((dir / "list").string() + ": entry 1 of the list holds a NUL byte, which no name does"),
                      std::string::npos)
                << args[0] << ": " << r.err;
            EXPECT_EQ(r.out, "") << args[0];
            EXPECT_TRUE(!fs::exists(dir / "out") || names_in(dir / "out").empty()) << args[0];
        }
    }
}

// Converting a folder into a folder inside it: the earlier outputs are not
// walked as inputs.
TEST(Conventions, TheOutputFolderIsNotWalked) {
    ScratchDir dir;
    write_fax(dir / "a.fax", small_pages(1));
    for (int run = 0; run < 2; ++run) {
        Outcome r = faxread({"convert", dir.path().string(), "-d", (dir / "out").string(), "--format", "tiff", "-v"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("1 file, 1 page converted, 0 with warnings, 0 failed"), std::string::npos) << r.err;
    }
    EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"a.tiff"});
}

// A warning fails the run only when asked; -q keeps it off the screen.
TEST(Conventions, StrictMakesAWarningFail) {
    ScratchDir dir;
    fs::path cut = write_cut_fax(dir.path(), FixturePage{pattern(120, 90, 4)});
    std::vector<std::string> args = {"convert", cut.string(), "-o", (dir / "cut.pbm").string()};
    Outcome r = faxread(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("warning: "), std::string::npos) << r.err;
    args.push_back("-q");
    r = faxread(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    args.push_back("--strict");
    r = faxread(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the coded data runs past the end of the file"), std::string::npos) << r.err;
}

TEST(Conventions, InfoNamesWhatAFileIsInstead) {
    ScratchDir dir;
    fs::create_directory(dir / "folder");
    write_bytes(dir / "folder" / "notes.txt", {'n', '\n'});
    write_bytes(dir / "notes.txt", {'n', '\n'});
    Outcome r = faxread({"info", (dir / "folder").string(), (dir / "notes.txt").string(), (dir / "missing.fax").string()});
    EXPECT_EQ(r.exitCode, 1);
    // A folder is walked, its files of other kinds passed over; one named is told.
    EXPECT_EQ(r.out.find("folder"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find((dir / "notes.txt").string() + ": too short for a fax header (2 bytes)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find((dir / "missing.fax").string() + ": cannot open: No such file or directory"),
              std::string::npos)
        << r.out;
}

}  // namespace
