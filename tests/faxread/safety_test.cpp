// Nothing an output is written over is lost: the run's inputs (by any name),
// directories, links, FIFOs and devices are refused; existing files are
// replaced, refused (-n) or left for a resumed run (--skip-existing) as
// asked; standard input and output work for one file. Everything here lives
// in the test's own folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "tests/faxread/harness.h"

namespace {

using namespace fr;

// Each test gets its own folder with two inputs: a.fax with two pages and one.fax with only the
// first of them. Tests that list the folder count on exactly these two names being there
// beforehand.
class Safety : public ::testing::Test {
protected:
    void SetUp() override {
        pages_ = {FixturePage{pattern(120, 40, 31)}, FixturePage{pattern(96, 30, 32)}};
        // At 40 rows a strip, each page, 40 and 30 rows high, fits in one.
        for (FixturePage &p : pages_) p.rowsPerStrip = 40;
        write_fax(fax_, pages_);
        write_fax(one_, {pages_[0]});
        // Kept so that a test can prove the input unchanged byte for byte, which an exit code
        // alone would not show.
        original_ = read_bytes(fax_);
    }
    ScratchDir dir_;
    // Both paths are built from dir_, which therefore has to be declared first.
    fs::path fax_ = dir_ / "a.fax", one_ = dir_ / "one.fax";
    std::vector<FixturePage> pages_;
    std::vector<uint8_t> original_;
};

TEST_F(Safety, OutputNamedAsTheInputIsRefused) {
    // The name ends in .fax, so the format is given explicitly; the run must fail over the
    // output's identity and not over an unknown ending.
    Outcome r = faxread({"convert", fax_.string(), "--format", "tiff", "-o", fax_.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("a.fax: its output " + fax_.string() + " is an input of this run; not replaced"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_bytes(fax_), original_);
    // The listing also rules out a temporary file left beside the input.
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"a.fax", "one.fax"}));
}

// The same file under another name: a hard link, and a path through a
// linked folder.
TEST_F(Safety, InputByAnotherNameIsRefused) {
    // A hard link is a second name for the same file, so resolving paths cannot reveal it; only
    // comparing the files themselves can. In the second case the link is a folder on the way and
    // a.fax at its end is a regular file, so the refusal must still be for being an input.
    fs::create_hard_link(fax_, dir_ / "b.tiff");
    fs::create_directory_symlink(dir_.path(), dir_ / "via");
    for (const fs::path &out : {dir_ / "b.tiff", dir_ / "via" / "a.fax"}) {
        Outcome r = faxread({"convert", fax_.string(), "--format", "tiff", "-o", out.string()});
        EXPECT_EQ(r.exitCode, 1) << out;
        EXPECT_NE(r.err.find("is an input of this run"), std::string::npos) << r.err;
    }
    EXPECT_EQ(read_bytes(fax_), original_);
}

// In a folder run a fax file named .tiff would be its own output; only it fails.
TEST_F(Safety, FaxFileNamedLikeItsOutputInAFolderRun) {
    fs::copy_file(fax_, dir_ / "scan.tiff");
    // The folder is both source and destination: a.fax maps to a.tiff, but scan.tiff maps to
    // itself.
    Outcome r = faxread({"convert", dir_.path().string(), "--format", "tiff", "-d", dir_.path().string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("scan.tiff: its output " + (dir_ / "scan.tiff").string() + " is an input of this run"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_bytes(dir_ / "scan.tiff"), original_);
    // Both pages in a.tiff show that the run went on past the refused file, although the exit code
    // is 1.
    EXPECT_EQ(libtiff_page_count(dir_ / "a.tiff"), 2);
}

// The manifest is an output of the run too: an image or text output named
// as it, under any spelling, fails its input, and neither is lost.
TEST_F(Safety, OutputNamedAsTheManifestIsRefused) {
    fs::create_directory(dir_ / "out");
    struct Case {
        const char *name;
        std::vector<std::string> target;
        std::string report;
    };
    const std::string out = (dir_ / "out").string();
    const Case cases[] = {
        {"the image", {"-o", out + "/one.pdf"}, out + "/one.pdf"},
        {"by another spelling", {"-o", out + "/one.png"}, out + "/../out/./one.png"},
        {"a folder run's page", {"-d", out, "--format", "pbm"}, out + "/one.pbm"},
        {"the text beside", {"-o", out + "/one.png", "--sidecar", out + "/one.txt"}, out + "/one.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"convert", one_.string(), "--report", c.report};
        args.insert(args.end(), c.target.begin(), c.target.end());
        Outcome r = faxread(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("one.fax: its output "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" is the manifest of this run (--report); not replaced"), std::string::npos) << r.err;
        std::vector<uint8_t> bytes = read_bytes(c.report);
        std::string manifest(bytes.begin(), bytes.end());
        EXPECT_NE(manifest.find("\"status\": \"failed\""), std::string::npos) << manifest;
        fs::remove_all(dir_ / "out");
        fs::create_directory(dir_ / "out");
    }
}

struct Special {
    const char *name;
    void (*make)(const fs::path &at, const fs::path &folder);
    const char *reason;
};
// GoogleTest finds this by argument lookup; without it a failing parameter would be printed as raw
// bytes.
void PrintTo(const Special &s, std::ostream *os) { *os << s.name; }

class SpecialOutput : public Safety, public ::testing::WithParamInterface<Special> {};

// The thing at OUT stays what it was; nothing blocks on a FIFO.
TEST_P(SpecialOutput, IsRefusedAndKept) {
    fs::path out = dir_ / "out.png";
    GetParam().make(out, dir_.path());
    // symlink_status looks at the link itself. status would follow it, and report the dangling one
    // as not found.
    fs::file_type before = fs::symlink_status(out).type();
    // one.fax has a single page, so the output is out.png itself, with no page number put into the
    // name.
    Outcome r = faxread({"convert", one_.string(), "-o", out.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(out.string() + " " + GetParam().reason), std::string::npos) << r.err;
    EXPECT_EQ(fs::symlink_status(out).type(), before);
    // For the symbolic link this shows that nothing was written through it to its target.
    EXPECT_EQ(read_bytes(dir_ / "target.png"), (std::vector<uint8_t>{7, 7}));
    // No name containing ".part" may remain after a refusal.
    for (const std::string &n : names_in(dir_.path())) EXPECT_EQ(n.find(".part"), std::string::npos) << n;
}

// The last argument names each test after its Special. GoogleTest takes only letters, digits and
// underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialOutput,
    ::testing::Values(Special{"Symlink",
                              [](const fs::path &at, const fs::path &folder) {
                                  write_bytes(folder / "target.png", {7, 7});
                                  fs::create_symlink(folder / "target.png", at);
                              },
                              "is a symbolic link"},
                      Special{"DanglingSymlink",
                              [](const fs::path &at, const fs::path &folder) {
                                  write_bytes(folder / "target.png", {7, 7});
                                  fs::create_symlink(folder / "nowhere.png", at);
                              },
                              "is a symbolic link"},
                      Special{"Fifo",
                              [](const fs::path &at, const fs::path &folder) {
                                  write_bytes(folder / "target.png", {7, 7});
                                  // ASSERT_EQ needs a function returning void, and on failure
                                  // leaves only this lambda, not the test that called it.
                                  ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
                              },
                              "is a FIFO"}),
    [](const auto &info) { return std::string(info.param.name); });

// The manifest, a sidecar and a merged output cannot go to standard
// output, so their refusals do not point there.
TEST_F(Safety, OutputsThatCannotBeStreamsAreRefusedWithoutPointingAtThem) {
    fs::path fifo = dir_ / "named.pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string out = (dir_ / "out").string();
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"convert", one_.string(), "-d", out, "--report", fifo.string()},
          {"convert", one_.string(), "-o", out + ".pdf", "--sidecar", fifo.string()},
          {"convert", "--merge", one_.string(), fax_.string(), "-o", fifo.string(), "--format", "pdf"}}) {
        Outcome r = faxread(args);
        EXPECT_EQ(r.exitCode, 1) << args[3];
        EXPECT_NE(r.err.find(fifo.string()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" is a FIFO; not replaced\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("standard output"), std::string::npos) << r.err;
        EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
    }
}

// raw writes its one file under the same rule as convert.
TEST_P(SpecialOutput, IsRefusedAndKeptByRaw) {
    fs::path out = dir_ / "out.png";
    GetParam().make(out, dir_.path());
    fs::file_type before = fs::symlink_status(out).type();
    Outcome r = faxread({"raw", one_.string(), "--page", "1", "-o", out.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(out.string() + " " + GetParam().reason), std::string::npos) << r.err;
    EXPECT_EQ(fs::symlink_status(out).type(), before);
    EXPECT_EQ(read_bytes(dir_ / "target.png"), (std::vector<uint8_t>{7, 7}));
    for (const std::string &n : names_in(dir_.path())) EXPECT_EQ(n.find(".part"), std::string::npos) << n;
}

// raw's output named as its input, by its name or another (a hard link),
// or as a device: the file stays whole.
TEST_F(Safety, RawNeverReplacesItsInputOrADevice) {
    fs::path again = dir_ / "again.g3", node = dir_ / "null.g3";
    fs::create_hard_link(fax_, again);
    for (const fs::path &out : {fax_, again}) {
        Outcome r = faxread({"raw", fax_.string(), "--page", "1", "-o", out.string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(out.string() + " is an input of this run; not replaced"), std::string::npos) << r.err;
        EXPECT_EQ(read_bytes(fax_), original_);
    }
    if (mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) GTEST_SKIP() << "cannot make a device node here";
    Outcome r = faxread({"raw", fax_.string(), "--page", "1", "-o", node.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("is a device"), std::string::npos) << r.err;
    EXPECT_EQ(fs::symlink_status(node).type(), fs::file_type::character);
}

// A device of the test's own making, in its folder (the tests run as root).
TEST_F(Safety, DeviceNodeIsRefused) {
    fs::path node = dir_ / "null.png";
    // Making a device node takes privileges, so where mknod fails the test is skipped and not
    // failed.
    if (mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) GTEST_SKIP() << "cannot make a device node here";
    Outcome r = faxread({"convert", one_.string(), "-o", node.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("is a device"), std::string::npos) << r.err;
    EXPECT_EQ(fs::symlink_status(node).type(), fs::file_type::character);
}

TEST_F(Safety, DirectoryAsOutputFileIsAUsageError) {
    fs::create_directory(dir_ / "converted");
    Outcome r = faxread({"convert", fax_.string(), "-o", (dir_ / "converted").string() + "/"});
    // Exit code 2 marks a wrong command line, apart from the 1 given when a conversion is refused.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("is a directory: -o names a file; -d DIR writes into a folder"), std::string::npos) << r.err;
}

// Existing outputs: replaced by default, refused by -n, kept by --skip-existing.
TEST_F(Safety, ExistingOutputsAsAsked) {
    fs::path out = dir_ / "out";
    fs::create_directory(out);
    write_bytes(out / "a-p1.pbm", {1});
    Outcome r = faxread({"convert", fax_.string(), "-n", "--format", "pbm", "-d", out.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("a-p1.pbm exists; not replaced (--no-clobber)"), std::string::npos) << r.err;
    EXPECT_EQ(names_in(out), std::vector<std::string>{"a-p1.pbm"});

    // A file with an output missing is converted again, whole.
    r = faxread({"convert", fax_.string(), "--skip-existing", "--format", "pbm", "-d", out.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"a-p1.pbm", "a-p2.pbm"})) << "a-p2 was missing";
    EXPECT_EQ(netpbm_decode(out / "a-p1.pbm"), std::vector<Bitmap>{pages_[0].pixels});
    write_bytes(out / "a-p1.pbm", {1});
    r = faxread({"convert", fax_.string(), "--skip-existing", "-v", "--format", "pbm", "-d", out.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("skipped " + fax_.string() + ": its outputs exist"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 file, 0 pages converted, 0 with warnings, 0 failed, 1 already done"), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(out / "a-p1.pbm"), std::vector<uint8_t>{1});

    r = faxread({"convert", fax_.string(), "--format", "pbm", "-d", out.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(netpbm_decode(out / "a-p1.pbm"), std::vector<Bitmap>{pages_[0].pixels});
}

TEST_F(Safety, StandardOutputTakesOnePageOrAMultiPageStream) {
    fs::path page = dir_ / "page.pbm", stream = dir_ / "all.tiff";
    Outcome r = faxread({"convert", fax_.string(), "--page", "2", "--format", "pbm", "-o", "-"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The decoder reads from a path, so the captured output is first saved to a file.
    write_bytes(page, std::vector<uint8_t>(r.out.begin(), r.out.end()));
    EXPECT_EQ(netpbm_decode(page), std::vector<Bitmap>{pages_[1].pixels});
    r = faxread({"convert", fax_.string(), "--format", "tiff", "-o", "-"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    write_bytes(stream, std::vector<uint8_t>(r.out.begin(), r.out.end()));
    // Both pages come back from one stream, in the order of the fax.
    EXPECT_EQ(netpbm_decode(stream), (std::vector<Bitmap>{pages_[0].pixels, pages_[1].pixels}));
    r = faxread({"convert", fax_.string(), "--format", "png", "-o", "-"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("standard output takes one page in PNG"), std::string::npos) << r.err;
    // The refusal comes before any output, so a reader of the pipe does not get half a result.
    EXPECT_EQ(r.out, "");
}

TEST_F(Safety, StandardInputForInfoAndConvert) {
    Outcome r = faxread_with_stdin(fax_, {"info", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("standard input: fax file, 2 pages"), std::string::npos) << r.out;
    r = faxread_with_stdin(fax_, {"convert", "-", "--page", "1", "-o", (dir_ / "in.pbm").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(netpbm_decode(dir_ / "in.pbm"), std::vector<Bitmap>{pages_[0].pixels});
    // Nothing but the output is new beside the inputs.
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"a.fax", "in.pbm", "one.fax"}));
    r = faxread_with_stdin(dir_ / "in.pbm", {"convert", "-", "-o", (dir_ / "x.png").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("standard input: not a fax file (marker P4)"), std::string::npos) << r.err;
}

// Two inputs that map to one output fail together; a third goes on.
TEST_F(Safety, CollidingInputsFailAlone) {
    fs::create_directories(dir_ / "x");
    fs::create_directories(dir_ / "y");
    // With -d only the file name carries over, so x/scan.fax and y/scan.fax both map to
    // out/scan.tiff.
    fs::copy_file(fax_, dir_ / "x" / "scan.fax");
    fs::copy_file(fax_, dir_ / "y" / "scan.fax");
    Outcome r = faxread({"convert", (dir_ / "x" / "scan.fax").string(), (dir_ / "y" / "scan.fax").string(),
                         fax_.string(), "--format", "tiff", "-d", (dir_ / "out").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find((dir_ / "x" / "scan.fax").string() + " and " + (dir_ / "y" / "scan.fax").string() +
                         " would both be written as " + (dir_ / "out" / "scan.tiff").string() + "; neither is converted"),
              std::string::npos)
        << r.err;
    // Not even the first of the two is written, so the result does not depend on the order of the
    // arguments.
    EXPECT_EQ(names_in(dir_ / "out"), std::vector<std::string>{"a.tiff"});
}

// Only files faxread converts meet in an output name: a note or an earlier
// PDF beside a fax file of its stem is skipped, by its content, and the
// fax file converts; a second fax file of that stem still fails with it.
TEST_F(Safety, FilesOfAnotherKindMeetNoOutputName) {
    fs::path tree = dir_ / "tree", out = dir_ / "out";
    fs::create_directories(tree);
    fs::copy_file(fax_, tree / "scan.fax");
    write_bytes(tree / "scan.txt", {'s', 'e', 'e', ' ', 'p', '.', '2', '\n'});
    write_bytes(tree / "scan.pdf", {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', '%', '%', 'E', 'O', 'F', '\n'});
    Outcome r = faxread({"convert", tree.string(), "--format", "tiff", "-d", out.string(), "-v"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("skipped " + (tree / "scan.txt").string() + ": "), std::string::npos) << r.err;
    ASSERT_EQ(names_in(out), std::vector<std::string>{"scan.tiff"});
    EXPECT_EQ(netpbm_decode(out / "scan.tiff"), (std::vector<Bitmap>{pages_[0].pixels, pages_[1].pixels}));

    fs::copy_file(one_, tree / "scan.FAX");
    r = faxread({"convert", tree.string(), "--format", "tiff", "-d", (dir_ / "again").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find((tree / "scan.FAX").string() + " and " + (tree / "scan.fax").string() + " would both be written as"),
              std::string::npos)
        << r.err;
}

// A page of one input named as another input is: the one converted first
// keeps the name (in the tree's order, a-p1.fax before a.fax); a name
// shaped like a page's that meets nothing converts.
TEST_F(Safety, PageNamedAsAnotherInputFailsTheSecond) {
    fs::path tree = dir_ / "tree", out = dir_ / "out";
    fs::create_directories(tree);
    fs::copy_file(fax_, tree / "a.fax");
    fs::copy_file(one_, tree / "a-p1.fax");
    fs::copy_file(one_, tree / "b-p2.fax");
    Outcome r = faxread({"convert", tree.string(), "--format", "pbm", "-d", out.string(), "-j1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("faxread: " + (tree / "a-p1.fax").string() + " and " + (tree / "a.fax").string() +
                         " would both be written as " + (out / "a-p1.pbm").string() + "; the second is not converted\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"a-p1.pbm", "b-p2.pbm"}));
    EXPECT_EQ(netpbm_decode(out / "a-p1.pbm"), std::vector<Bitmap>{pages_[0].pixels});
}

// A name as long as a folder entry may be (255 bytes) is written, though
// each output is made first under a longer temporary name beside it. The
// stem is cut between characters, never inside one.
TEST_F(Safety, NamesOfTheLongestLengthAreWritten) {
    std::string stem = std::string(121, 'n');
    for (int i = 0; i < 65; ++i) stem += "\xc3\xa9";  // é
    ASSERT_EQ((stem + ".fax").size(), 255u);
    fs::path in = dir_ / (stem + ".fax"), out = dir_ / "out", report = dir_ / (std::string(249, 'r') + ".jsonl");
    fs::copy_file(one_, in);
    Outcome r = faxread({"convert", in.string(), "--format", "pbm", "-d", out.string(), "--report", report.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(names_in(out), std::vector<std::string>{stem + ".pbm"});
    EXPECT_EQ(netpbm_decode(out / (stem + ".pbm")), std::vector<Bitmap>{pages_[0].pixels});
    std::vector<uint8_t> manifest = read_bytes(report);
    EXPECT_NE(std::string(manifest.begin(), manifest.end()).find("\"status\": \"converted\""), std::string::npos);

    fs::path raw = dir_ / (stem + ".g3");
    r = faxread({"raw", in.string(), "--page", "1", "-o", raw.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read_bytes(raw), libtiff_raw_strips(as_tiff(one_, dir_.path()), 0));
    for (const std::string &n : names_in(dir_.path())) EXPECT_EQ(n.find(".part"), std::string::npos) << n;
}

}  // namespace
