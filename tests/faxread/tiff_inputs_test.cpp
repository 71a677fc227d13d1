// Plain TIFF fax files ("II" and "MM") in an archive of fax files: taken
// through libtiff by default and named as TIFF in info, check and the
// manifest; --fax-only leaves them out as files of another kind.
#include <gtest/gtest.h>

#include "tests/faxread/harness.h"
#include "tests/support/fax_builder.h"
#include "tests/support/mh_writer.h"

namespace {

using namespace fr;

std::string text_of(const fs::path &p) {
    std::vector<uint8_t> b = read_bytes(p);
    return std::string(b.begin(), b.end());
}

class TiffInputs : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "tree");
        write_fax(dir_ / "tree" / "a.fax", {fax_});
        FixturePage g4{pattern(600, 90, 12)};
        g4.compression = 4;
        write_fax(dir_ / "g4.fax", {g4, FixturePage{pattern(600, 70, 13)}});
        fs::copy_file(as_tiff(dir_ / "g4.fax", dir_.path()), dir_ / "tree" / "b-little.tif");
        // Big-endian, as some fax servers write: libtiff's tiffcp -B.
        Outcome mm = shell("tiffcp -B " + quoted((dir_ / "tree" / "b-little.tif").string()) + " " +
                           quoted((dir_ / "tree" / "c-big.tif").string()));
        ASSERT_EQ(mm.exitCode, 0) << mm.err;
        ASSERT_EQ(read_bytes(dir_ / "tree" / "c-big.tif").at(0), 'M');
        pages_ = {g4.pixels, pattern(600, 70, 13)};
    }

    ScratchDir dir_;
    FixturePage fax_{pattern(300, 60, 11)};
    std::vector<Bitmap> pages_;
};

TEST_F(TiffInputs, MixedTreeConvertsAllThreeKinds) {
    fs::path out = dir_ / "out", manifest = dir_ / "manifest.jsonl";
    Outcome r = faxread({"convert", (dir_ / "tree").string(), "-d", out.string(), "--format", "pbm", "--report",
                         manifest.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"a.pbm", "b-little-p1.pbm", "b-little-p2.pbm", "c-big-p1.pbm",
                                                       "c-big-p2.pbm"}));
    EXPECT_EQ(netpbm_decode(out / "a.pbm"), std::vector<Bitmap>{fax_.pixels});
    for (const char *name : {"b-little", "c-big"})
        for (int p = 0; p < 2; ++p)
            EXPECT_EQ(netpbm_decode(out / (std::string(name) + "-p" + std::to_string(p + 1) + ".pbm")),
                      std::vector<Bitmap>{pages_[size_t(p)]}) << name << p;
    Outcome kinds = python_on(dir_.path(),
                              "import json, os, sys\n"
                              "for l in open(sys.argv[1]):\n"
                              "    r = json.loads(l)\n"
                              "    print(os.path.basename(r['input']), r['kind'], r['status'], r['pages'])\n",
                              text_of(manifest));
    EXPECT_EQ(kinds.out, "a.fax fax converted 1\nb-little.tif tiff converted 2\nc-big.tif tiff converted 2\n");

    Outcome info = faxread({"info", (dir_ / "tree" / "c-big.tif").string()});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find((dir_ / "tree" / "c-big.tif").string() + ": TIFF file, 2 pages\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Group 4 by libtiff"), std::string::npos) << info.out;

    Outcome check = faxread({"check", (dir_ / "tree").string()});
    EXPECT_EQ(check.exitCode, 0) << check.out;
    std::string tree = (dir_ / "tree").string();
    EXPECT_EQ(check.out, tree + "/a.fax: clean, 1 page\n" + tree + "/b-little.tif: clean, 2 pages, 1 note\n" +
                             "  note: a TIFF file: faxread converts it, the toolkit cannot show it\n" + tree +
                             "/c-big.tif: clean, 2 pages, 1 note\n" +
                             "  note: a TIFF file: faxread converts it, the toolkit cannot show it\n" +
                             "3 files checked: 3 clean, 0 with problems, 2 with notes\n");
    Outcome json = faxread({"check", "--json", (dir_ / "tree").string()});
    Outcome said = python_on(dir_.path(),
                             "import json, sys\n"
                             "for f in json.load(open(sys.argv[1]))['files']:\n"
                             "    print(f['kind'], f['fax'], f['pageCount'], f['clean'])\n",
                             json.out);
    EXPECT_EQ(said.out, "fax True 1 True\ntiff False 2 True\ntiff False 2 True\n") << json.out;
}

TEST_F(TiffInputs, FaxOnlyLeavesThemOut) {
    fs::path out = dir_ / "out";
    Outcome r = faxread({"convert", "--fax-only", (dir_ / "tree").string(), "-d", out.string(), "--format", "pbm", "-v"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(names_in(out), std::vector<std::string>{"a.pbm"});
    EXPECT_NE(r.err.find("skipped " + (dir_ / "tree" / "c-big.tif").string() + ": a TIFF file, not a fax file (marker MM)"),
              std::string::npos)
        << r.err;
    Outcome check = faxread({"check", "--fax-only", (dir_ / "tree").string()});
    EXPECT_NE(check.out.find("1 file checked: 1 clean, 0 with problems, 2 of other kinds skipped\n"), std::string::npos)
        << check.out;
    Outcome named = faxread({"convert", "--fax-only", (dir_ / "tree" / "b-little.tif").string(), "-d", out.string(),
                             "--format", "pbm"});
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_NE(named.err.find("b-little.tif: a TIFF file, not a fax file (marker II)"), std::string::npos) << named.err;
}

// Plain TIFF pages of Group 3 1-D rows damaged as a line error on the wire
// damages them. libtiff raises no error on either, only warnings: a row
// whose runs stop short of the width, and rows 20 and 21 (from 1) run
// together by a lost EOL, the strip's data then running out a row before its
// end. No other decoder reads a TIFF file: each page is kept as netpbm's
// tifftopnm shows it (the rows libtiff did not give white) and is named as
// damaged by convert, --strict and check.
TEST_F(TiffInputs, DamagedRowsThatLibtiffOnlyWarnsOfAreNamed) {
    struct Case {
        const char *name;
        uint32_t row;      // the damaged row, from 0
        bool shortRun;     // its runs stop short, else its EOL is lost
        const char *said;  // one of the page's warnings, after "page 1: does not decode cleanly (libtiff: "
    };
    const Case cases[] = {
        {"short-row", 9, true, "Fax3Decode1D: "},
        {"lost-eol", 20, false, "its data ran out in strip 1 (rows 1-48); the rows it did not give are white)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        faxtest::BitWriter w;
        for (uint32_t y = 0; y < 48; ++y) {
            std::vector<int> runs = {int(4 + y % 7), 5, 20, int(35 - y % 7)};
            if (y == c.row && c.shortRun) runs.pop_back();
            if (y == c.row && !c.shortRun) w.runs(runs);
            else w.row(runs);
        }
        w.align();
        faxtest::FaxFileBuilder b;
        faxtest::Page &page = b.page().size(64, 48);
        page.add(faxtest::short_tag(258, 1))
            .add(faxtest::short_tag(259, 3))
            .add(faxtest::short_tag(262, 0))
            .add(faxtest::long_tag(278, 48))
            .add(faxtest::long_tag(292, 0));
        page.strips = {w.bytes()};
        fs::path fax = dir_ / (std::string(c.name) + ".fax");
        write_bytes(fax, b.bytes());
        fs::path tiff = as_tiff(fax, dir_.path());
        std::vector<Bitmap> netpbm = netpbm_decode(tiff);
        ASSERT_EQ(netpbm.size(), 1u);

        fs::path out = dir_ / (std::string(c.name) + ".pbm");
        Outcome r = faxread({"convert", tiff.string(), "-o", out.string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string said = std::string("page 1: does not decode cleanly (libtiff: ") + c.said;
        EXPECT_NE(r.err.find("warning: " + tiff.string() + ": " + said), std::string::npos) << r.err;
        std::vector<Bitmap> ours = netpbm_decode(out);
        ASSERT_EQ(ours.size(), 1u);
        EXPECT_EQ(ours[0], netpbm[0]);
        EXPECT_EQ(faxread({"convert", tiff.string(), "-o", out.string(), "--strict"}).exitCode, 1);

        Outcome check = faxread({"check", tiff.string()});
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_NE(check.out.find("  " + said), std::string::npos) << check.out;
    }
}

}  // namespace
