// faxread convert --merge: several inputs into one PDF or TIFF, their
// pages in the order given, a PDF outline entry opening each input's first
// page; an input that fails leaves no output.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/faxread/harness.h"
#include "tests/faxread/pdf_readers.h"

namespace {

using namespace fr;

// Merges a three-page sample letter with a two-page fax and reads the result back with other
// programs and libraries: libtiff, tiffinfo, poppler and qpdf. Before each test the fixture
// converts both inputs on their own and keeps their decoded pages, which are the expected pixels
// for the tests that compare images. Those tests pick pages by index, so they rely on the order in
// which the fixture loads the inputs. The others check the manifest, the messages and the exit
// code when a merge fails, is refused or is skipped.
std::string slurp(const fs::path &p) {
    std::vector<uint8_t> b = read_bytes(p);
    return std::string(b.begin(), b.end());
}

class Merge : public ::testing::Test {
protected:
    void SetUp() override {
        write_fax(two_, {FixturePage{pattern(1728, 120, 11)}, FixturePage{pattern(1728, 90, 12), 204, 98}});
        // This order fixes the indices: the letter fills pages_[0] to pages_[2], the two-page fax
        // pages_[3] and pages_[4].
        for (const fs::path &in : {sample_file(), two_}) {
            fs::path tiff = dir_ / (in.stem().string() + "-alone.tiff");
            // A fatal failure here stops the test body from running, so no test indexes into a
            // short pages_.
            ASSERT_EQ(faxread({"convert", in.string(), "-o", tiff.string()}).exitCode, 0);
            for (const Bitmap &b : netpbm_decode(tiff)) pages_.push_back(b);
        }
    }

    ScratchDir dir_;
    // Built from dir_, so it must stay declared after it: members are initialised in order of
    // declaration.
    fs::path two_ = dir_ / "two.fax";
    std::vector<Bitmap> pages_;  // the letter's three, then two's two
};

TEST_F(Merge, TiffHoldsEveryInputsPagesInTheOrderGiven) {
    fs::path out = dir_ / "merged.tiff";
    Outcome r = faxread({"convert", "--merge", sample_file().string(), two_.string(), "-o", out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(libtiff_pages(out) == pages_);
    Outcome info = shell("tiffinfo " + quoted(out.string()) + " | grep \"Page Number\"");
    // The numbers are the zero-based page and the total, so the last of five pages reads 4-5.
    // Numbering that restarted with each input would end in 1-2.
    EXPECT_NE(info.out.find("Page Number: 4-5"), std::string::npos) << info.out;
}

// The outline has an entry per input, titled by its name, opening its
// first page; the manifest gives each input its pages of the one output,
// standard output names that output once.
TEST_F(Merge, PdfHasAnOutlineEntryPerInput) {
    fs::path out = dir_ / "merged.pdf", report = dir_ / "report.jsonl";
    Outcome r = faxread({"convert", "--merge", two_.string(), sample_file().string(), "-o", out.string(), "--report",
                         report.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, out.string() + "\n");
    // The inputs are given in the opposite order to the fixture's, so the two-page fax comes
    // first.
    std::vector<Bitmap> expected = {pages_[3], pages_[4], pages_[0], pages_[1], pages_[2]};
    // Each page is rendered at its own vertical resolution, so that one fax row becomes one pixel
    // row and the bitmaps can be compared exactly. The fax's second page and the letter's third
    // have 98 lines per inch.
    std::vector<double> yDpi = {196, 98, 196, 196, 98};
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(poppler_render(out, i + 1, 204, yDpi[size_t(i)]) == expected[size_t(i)]) << "page " << i + 1;
    EXPECT_EQ(qpdf_problems(out), "");
    Outcome outline = shell("qpdf --json=2 --json-key=outlines " + quoted(out.string()) +
                            " | python3 -c 'import json,sys; [print(o[\"title\"], o[\"destpageposfrom1\"]) for o in "
                            "json.load(sys.stdin)[\"outlines\"]]'");
    // Destinations count from 1: the first input takes pages 1 and 2, so the letter opens at 3.
    EXPECT_EQ(outline.out, two_.string() + " 1\n" + sample_file().string() + " 3\n") << outline.err;
    std::string manifest = slurp(report);
    EXPECT_NE(manifest.find("\"pages\": 2, \"outputs\": [{\"path\": " + std::string("\"") + out.string() +
                            "\", \"pages\": [1, 2]"),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("\"pages\": 3, \"outputs\": [{\"path\": " + std::string("\"") + out.string() +
                            "\", \"pages\": [3, 4, 5]"),
              std::string::npos)
        << manifest;
}

// Recognised on every worker, the text still follows the merged order.
TEST_F(Merge, TheSidecarFollowsThePagesAcrossWorkers) {
    fs::path out = dir_ / "merged.pdf", text = dir_ / "merged.txt";
    Outcome r = faxread({"convert", "--merge", "-j", "4", sample_file().string(), two_.string(), sample_file().string(),
                         "-o", out.string(), "--sidecar", text.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, out.string() + "\n" + text.string() + "\n");
    std::string all = slurp(text);
    std::vector<std::string> pages;
    size_t start = 0;
    // A form feed stands between pages, and what follows the last one is the final page. Eight
    // pages therefore need seven feeds; one more at the end would give a ninth, empty page and
    // fail the count.
    for (size_t ff; (ff = all.find('\f', start)) != std::string::npos; start = ff + 1)
        pages.push_back(all.substr(start, ff - start));
    pages.push_back(all.substr(start));
    ASSERT_EQ(pages.size(), 8u);
    // The letter is given twice, around the two-page fax. Its copies start at index 0 and at 3 + 2
    // = 5, and each of its three pages is known by words found on it.
    for (size_t first : {size_t(0), size_t(5)}) {
        EXPECT_NE(pages[first].find("Purchasing"), std::string::npos) << first;
        EXPECT_NE(pages[first + 1].find("technical conditions"), std::string::npos) << first;
        EXPECT_NE(pages[first + 2].find("checkerboard"), std::string::npos) << first;
    }
}

// One input that is no fax file: nothing is written, and every input says
// why, its message naming it.
TEST_F(Merge, AnInputThatFailsLeavesNoOutput) {
    fs::path bad = dir_ / "notes.fax", out = dir_ / "out" / "merged.pdf", report = dir_ / "report.jsonl";
    write_bytes(bad, {'h', 'e', 'l', 'l', 'o', '\n'});
    Outcome r = faxread({"convert", "--merge", sample_file().string(), bad.string(), two_.string(), "-o", out.string(),
                         "--report", report.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(bad.string() + ": "), std::string::npos) << r.err;
    // The output's folder did not exist before the run. It may be missing or empty afterwards, but
    // must not hold a partial file.
    EXPECT_FALSE(fs::exists(out.parent_path()) && !names_in(out.parent_path()).empty());
    std::string manifest = slurp(report);
    // One line for each of the three inputs, even though nothing was merged.
    EXPECT_EQ(std::count(manifest.begin(), manifest.end(), '\n'), 3) << manifest;
    EXPECT_EQ(manifest.find("\"converted\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("not merged: " + bad.string() + " failed"), std::string::npos) << manifest;
    for (const fs::path &good : {sample_file(), two_})
        EXPECT_NE(r.err.find("faxread: " + good.string() + ": not merged: " + bad.string() + " failed\n"),
                  std::string::npos)
            << r.err;
}

// An existing merged output is replaced, refused (-n) with a message each
// input tells truly, or left as done (--skip-existing), as for one input.
TEST_F(Merge, ExistingOutputAsAsked) {
    fs::path out = dir_ / "merged.pdf";
    write_bytes(out, {1});
    std::vector<std::string> args = {"convert", "--merge", sample_file().string(), two_.string(), "-o", out.string()};
    // Works on a copy of the arguments, so each run has just the one option and none is carried
    // into the next. The order of the runs matters: the first two must leave the one-byte file
    // alone, and the last replaces it.
    auto with = [&](const char *option) {
        std::vector<std::string> a = args;
        a.push_back(option);
        return faxread(a);
    };
    Outcome r = with("-n");
    EXPECT_EQ(r.exitCode, 1);
    for (const fs::path &in : {sample_file(), two_})
        EXPECT_NE(r.err.find("faxread: " + in.string() + ": not merged: " + out.string() +
                             " exists; not replaced (--no-clobber)\n"),
                  std::string::npos)
            << r.err;
    EXPECT_EQ(read_bytes(out), std::vector<uint8_t>{1});

    r = with("--skip-existing");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Skipping one output counts both inputs as already done, and the run succeeds.
    EXPECT_NE(r.err.find("2 files, 0 pages converted, 0 with warnings, 0 failed, 2 already done"), std::string::npos)
        << r.err;
    EXPECT_EQ(read_bytes(out), std::vector<uint8_t>{1});

    // With -v, which says nothing about existing files, the default applies and the file is
    // replaced. One byte is no PDF, so a clean qpdf result shows it is gone.
    r = with("-v");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(qpdf_problems(out), "");
}

TEST_F(Merge, WantsOneFileThatHoldsManyPages) {
    // In turn: a format that holds one page a file, a folder instead of a file, and standard
    // output. Each is refused with exit code 2, apart from the 1 of a run whose input failed, and
    // the message must name --merge.
    for (const std::vector<std::string> &target :
         {std::vector<std::string>{"-o", (dir_ / "m.png").string()}, std::vector<std::string>{"-d", dir_.path().string(), "--format", "pdf"},
          std::vector<std::string>{"-o", "-", "--format", "pdf"}}) {
        std::vector<std::string> args = {"convert", "--merge", sample_file().string(), two_.string()};
        args.insert(args.end(), target.begin(), target.end());
        Outcome r = faxread(args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("--merge"), std::string::npos) << r.err;
    }
}

}  // namespace
