// How runs walk an archive's tree: patterns in any case, links to folders
// named when left and walked once when followed, info walking as check
// does; and what a run over it says: PDF by default, the summary's kinds
// of skipped file, the manifest's causes without the path.
#include <gtest/gtest.h>

#include "tests/faxread/harness.h"

namespace {

using namespace fr;

// Builds a small archive on disk and runs faxread's check, convert and info over it, comparing
// exit codes, printed text, output names and manifest lines. The tree holds two fax files whose
// extensions differ in case, a text file, a link to a folder outside the tree and a link back to
// its own top. The expected counts in the tests follow from exactly these entries, so adding one
// here changes them.
class TreeWalk : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tree_ / "real");
        fs::create_directories(dir_ / "elsewhere");
        write_fax(tree_ / "real" / "a.FAX", {FixturePage{pattern(200, 30, 1)}});
        write_fax(tree_ / "real" / "b.fax", {FixturePage{pattern(200, 30, 2)}});
        write_bytes(tree_ / "real" / "notes.txt", {'n', '\n'});
        // Lies outside the tree, so a run reaches it only by following the link made next.
        write_fax(dir_ / "elsewhere" / "c.fax", {FixturePage{pattern(200, 30, 3)}});
        fs::create_directory_symlink(dir_ / "elsewhere", tree_ / "link");
        fs::create_directory_symlink(tree_, tree_ / "real" / "up");  // a loop back to the top
    }

    std::string t(const std::string &rel) const { return (tree_ / rel).string(); }

    ScratchDir dir_;
    fs::path tree_ = dir_ / "tree";
};

TEST_F(TreeWalk, GlobInAnyCaseOnRequest) {
    Outcome exact = faxread({"check", "--glob", "*.fax", tree_.string()});
    // The 2 skipped are the links. Files the pattern rules out are not counted: the number stays 2
    // below, where a.FAX matches as well.
    EXPECT_EQ(exact.out, t("real/b.fax") + ": clean, 1 page\n1 file checked: 1 clean, 0 with problems, 2 of other kinds skipped\n");
    Outcome any = faxread({"check", "--iglob", "*.fax", tree_.string()});
    EXPECT_EQ(any.out, t("real/a.FAX") + ": clean, 1 page\n" + t("real/b.fax") +
                           ": clean, 1 page\n2 files checked: 2 clean, 0 with problems, 2 of other kinds skipped\n");
}

TEST_F(TreeWalk, LinksToFoldersAreNamedWhenLeftAndWalkedOnceWhenFollowed) {
    fs::path out = dir_ / "out";
    Outcome left = faxread({"convert", tree_.string(), "-d", out.string(), "-v"});
    EXPECT_EQ(left.exitCode, 0) << left.err;
    EXPECT_NE(left.err.find("skipped " + t("link") + ": a link to a folder, not walked (--follow walks it)"),
              std::string::npos) << left.err;
    EXPECT_NE(left.err.find("skipped " + t("real/up") + ": a link to a folder"), std::string::npos) << left.err;
    // The two links and notes.txt.
    EXPECT_NE(left.err.find(", 3 of other kinds skipped"), std::string::npos) << left.err;
    EXPECT_EQ(names_in(out / "real"), (std::vector<std::string>{"a.pdf", "b.pdf"})) << "PDF without --format";
    EXPECT_FALSE(fs::exists(out / "link"));

    // The second run writes to the same folder, and leftover PDFs would show up in the exact name
    // lists below.
    fs::remove_all(out);
    Outcome followed = faxread({"convert", "--follow", tree_.string(), "-d", out.string(), "--format", "pbm"});
    EXPECT_EQ(followed.exitCode, 0) << followed.err;
    // Outputs are filed under the link's name, not under that of the folder it points to. Walking
    // the loop again would add an up folder to the names in real, checked below.
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"link", "real"})) << "the loop is not walked again";
    EXPECT_EQ(names_in(out / "link"), std::vector<std::string>{"c.pbm"});
    EXPECT_EQ(names_in(out / "real"), (std::vector<std::string>{"a.pbm", "b.pbm"}));
    Outcome check = faxread({"check", "--follow", tree_.string()});
    // The files a.FAX, b.fax and c.fax, once each; a second pass through the loop would raise the
    // count.
    EXPECT_NE(check.out.find("3 files checked: 3 clean"), std::string::npos) << check.out;
}

TEST_F(TreeWalk, InfoWalksATreeAsCheckDoes) {
    Outcome r = faxread({"info", tree_.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(t("real/a.FAX") + ": fax file, 1 page\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(t("real/b.fax") + ": fax file, 1 page\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("notes.txt"), std::string::npos) << r.out;
}

// Done before and of other kinds are told apart; a failed file's manifest
// error is its cause, as a skipped file's is.
TEST_F(TreeWalk, SummaryAndManifestSayWhatHappened) {
    fs::path out = dir_ / "out", manifest = dir_ / "manifest.jsonl";
    write_bytes(tree_ / "real" / "empty.fax", {});
    // Puts b's output where the run over the whole tree would write it, so that --skip-existing
    // finds it there.
    ASSERT_EQ(faxread({"convert", t("real/b.fax"), "-d", (out / "real").string()}).exitCode, 0);
    Outcome r = faxread({"convert", tree_.string(), "-d", out.string(), "--skip-existing", "--report", manifest.string()});
    // The empty file alone makes the run fail; skipped entries do not, as the exit code 0 of the
    // earlier test with the same links and notes.txt shows.
    EXPECT_EQ(r.exitCode, 1);
    // The 6 are every entry met, links included: a.FAX converted, empty.fax failed, b.fax already
    // done, and three of other kinds, namely notes.txt and the two links.
    EXPECT_NE(r.err.find("6 files, 1 page converted, 0 with warnings, 1 failed, 1 already done, 3 of other kinds skipped"),
              std::string::npos) << r.err;
    Outcome errors = python_on(dir_.path(),
                               "import json, os, sys\n"
                               "for l in open(sys.argv[1]):\n"
                               "    r = json.loads(l)\n"
                               "    print(os.path.basename(r['input']), r['status'], r.get('error'))\n",
                               [&] { std::vector<uint8_t> b = read_bytes(manifest); return std::string(b.begin(), b.end()); }());
    // Compared as one string, so the order of the manifest's lines is checked too: by name within
    // each folder. The file already done has the status skipped here, and only its error text sets
    // it apart from the other kinds. A converted file has no error, which Python prints as None.
    EXPECT_EQ(errors.out, "link skipped a link to a folder, not walked (--follow walks it)\n"
                          "a.FAX converted None\n"
                          "b.fax skipped its outputs exist (--skip-existing)\n"
                          "empty.fax failed empty file\n"
                          "notes.txt skipped too short for a fax header (2 bytes)\n"
                          "up skipped a link to a folder, not walked (--follow walks it)\n");
}

}  // namespace
