// faxread check: clean on good pages, and each planted fault found and named,
// with an exit status that says whether all was clean.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "tests/faxread/harness.h"
#include "tests/support/fax_builder.h"
#include "tests/support/mh_writer.h"

namespace {

using namespace fr;
using faxtest::BitWriter;

// One line per file, and one per page, of what the JSON says.
const char kCheckSummary[] =
    "import json, os, sys\n"
    "report = json.load(open(sys.argv[1]))\n"
    "assert report['schema'] == 1\n"
    "for f in report['files']:\n"
    "    print(os.path.basename(f['file']), f['clean'], f.get('chain'), f.get('pageCount'))\n"
    "    for p in f.get('pages', []):\n"
    "        print(' ', p['page'], p['coding'], p['decoder'], p['decodes'], p['truncated'], p['stripsPastEnd'],\n"
    "              p.get('differingRows'), p['clean'])\n";

std::string read_text(const fs::path &p) {
    std::vector<uint8_t> b = read_bytes(p);
    return std::string(b.begin(), b.end());
}

std::string json_summary(const ScratchDir &dir, const std::string &json) {
    Outcome s = python_on(dir.path(), kCheckSummary, json);
    EXPECT_EQ(s.exitCode, 0) << s.err << json;
    return s.out;
}

// Runs of a 64-pixel row, white first; they vary from row to row.
std::vector<int> runs_of_row(uint32_t y) { return {int(4 + y % 7), 5, 20, int(35 - y % 7)}; }

// A one-strip Group 3 1-D page of 64 x 24 whose row 10 (from 1) has its first
// code word flipped to one for a white run too long for the row: the row's
// last code word is left over after the row is full. libtiff skips it to the
// next EOL; the module takes it for a row of its own, and every row after
// that comes one too late.
std::vector<uint8_t> flipped_code_file() {
    BitWriter w;
    for (uint32_t y = 0; y < 24; ++y) {
        std::vector<int> runs = runs_of_row(y);
        if (y == 9) runs[0] = 40;
        w.row(runs);
    }
    w.eol().eol().align();
    faxtest::FaxFileBuilder b;
    faxtest::Page &p = b.page().size(64, 24);
    p.add(faxtest::short_tag(258, 1))
        .add(faxtest::short_tag(259, 3))
        .add(faxtest::short_tag(262, 0))
        .add(faxtest::short_tag(266, 1))
        .add(faxtest::long_tag(278, 24))
        .add(faxtest::long_tag(292, 0))
        .add(faxtest::rational(282, 204, 1))
        .add(faxtest::rational(283, 196, 1))
        .add(faxtest::short_tag(296, 2));
    p.strips = {w.bytes()};
    return b.bytes();
}

// A one-strip Group 3 1-D page of 64 x 48 whose rows (from 0) that short
// names end at their EOL before the width.
template <typename ShortRow>
std::vector<uint8_t> short_rows_file(ShortRow short_row) {
    BitWriter w;
    for (uint32_t y = 0; y < 48; ++y) w.row(short_row(y) ? std::vector<int>{10, 5} : runs_of_row(y));
    w.eol().eol().align();
    faxtest::FaxFileBuilder b;
    faxtest::Page &p = b.page().size(64, 48);
    p.add(faxtest::short_tag(259, 3)).add(faxtest::long_tag(278, 48));
    p.strips = {w.bytes()};
    return b.bytes();
}

// Rows 2, 4, ... 40 (from 1) damaged: twenty ranges apart, more than the
// module keeps.
std::vector<uint8_t> every_other_row_short_file() {
    return short_rows_file([](uint32_t y) { return y % 2 == 1 && y < 40; });
}

// Rows 2 and 3, then 6, 8, ... 40 (from 1): the pair stays a range of its
// own while the rows at the end are joined.
std::vector<uint8_t> pair_then_every_other_row_short_file() {
    return short_rows_file([](uint32_t y) { return y == 1 || y == 2 || (y % 2 == 1 && y > 4 && y < 40); });
}

// Rows (from 1) where two decodings of a page differ, as "[[first, last], ...]".
std::string differing_rows(const Bitmap &a, const Bitmap &b) {
    std::string out;
    int64_t open = -1;
    for (uint32_t y = 0; y <= a.height; ++y) {
        bool differs = y < a.height && !std::equal(a.row(y), a.row(y) + a.stride(), b.row(y));
        if (differs && open < 0) open = y + 1;
        if (!differs && open >= 0) {
            out += (out.empty() ? "[" : ", [") + std::to_string(open) + ", " + std::to_string(y) + "]";
            open = -1;
        }
    }
    return "[" + out + "]";
}

// Pages rendered by ghostscript in one coding, made once per test program.
fs::path rendered(const std::string &coding) {
    static ScratchDir folder;  // removed when the program ends
    fs::path out = folder / coding;
    if (!fs::exists(out)) {
        Outcome r = shell(quoted(FAXREAD_MAKE_PAGES) + " --coding " + coding + " " + quoted(out.string()));
        if (r.exitCode != 0) throw std::runtime_error("make-pages failed: " + r.err);
    }
    return out;
}

class Check : public ::testing::Test {
protected:
    ScratchDir dir_;
};

TEST_F(Check, RenderedPagesAndTheSampleAreClean) {
    std::vector<std::string> args = {"check", "--verify"};
    size_t files = 0;
    for (const auto &e : fs::directory_iterator(rendered("g3")))
        if (e.path().extension() == ".fax") {
            args.push_back(e.path().string());
            ++files;
        }
    ASSERT_GE(files, 4u);
    args.push_back(sample_file().string());
    // Bits stored last pixel first, fill bits: each decoder's own reading of
    // the tags must still give the same rows.
    FixturePage reversed{pattern(1728, 120, 8), 204, 98};
    reversed.fillOrder = 2;
    reversed.group3Options = 4;
    reversed.rowsPerStrip = 50;
    write_fax(dir_ / "reversed.fax", {reversed});
    args.push_back((dir_ / "reversed.fax").string());
    ++files;
    Outcome r = faxread(args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(std::to_string(files + 1) + " files checked: " + std::to_string(files + 1) +
                         " clean, 0 with problems"),
              std::string::npos)
        << r.out;
    args.insert(args.begin() + 1, "--json");
    Outcome j = faxread(args);
    EXPECT_EQ(j.exitCode, 0);
    std::string summary = json_summary(dir_, j.out);
    EXPECT_EQ(summary.find(".fax False"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("] False\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("letter.fax True ends 3\n  1 Group 3 1-D module True False [] [] True\n"), std::string::npos)
        << summary;
}

struct Fault {
    const char *name;
    std::function<fs::path(const fs::path &folder)> make;
    const char *pages;    // the file's page count as the report gives it
    const char *text;     // the one problem the report finds
    const char *summary;  // the JSON summary of the file
};
void PrintTo(const Fault &f, std::ostream *os) { *os << f.name; }

fs::path edited(const fs::path &from, const fs::path &to, const std::function<void(std::vector<uint8_t> &)> &edit) {
    std::vector<uint8_t> b = read_bytes(from);
    edit(b);
    write_bytes(to, b);
    return to;
}

// One Group 4 page in one strip.
fs::path group4_file(const fs::path &folder) {
    FixturePage page{pattern(1728, 400, 5)};
    page.compression = 4;
    page.rowsPerStrip = 400;
    write_fax(folder / "g4.fax", {page});
    return folder / "g4.fax";
}

fs::path three_page_file(const fs::path &folder) {
    fs::path f = folder / "three.fax";
    write_fax(f, {FixturePage{pattern(300, 80, 1)}, FixturePage{pattern(300, 40, 2), 204, 98},
                  FixturePage{pattern(300, 80, 3)}});
    return f;
}

const Fault kFaults[] = {
    {"StripCutShort",
     [](const fs::path &folder) {
         // The last page's second strip claims 5000 bytes more than the file has.
         return edited(three_page_file(folder), folder / "cut.fax", [](std::vector<uint8_t> &b) {
             size_t count = last_long_value(b, 2, 279);
             put_le32(b, count, le32_at(b, count) + 5000);
         });
     },
     "3 pages", "page 3: strip 2 runs past the end of the file",
     "cut.fax False ends 3\n"
     "  1 Group 3 1-D module True False [] [] True\n"
     "  2 Group 3 1-D module True False [] [] True\n"
     "  3 Group 3 1-D module True True [2] None False\n"},
    {"LoopingChain",
     [](const fs::path &folder) {
         return edited(three_page_file(folder), folder / "loop.fax", [](std::vector<uint8_t> &b) {
             put_le32(b, next_link(b, 2), page_directories(b).at(1));
         });
     },
     "3 pages", "the page chain loops: the link after page 3 leads back to page 2",
     "loop.fax False loops 3\n"
     "  1 Group 3 1-D module True False [] [] True\n"
     "  2 Group 3 1-D module True False [] [] True\n"
     "  3 Group 3 1-D module True False [] [] True\n"},
    {"BrokenChain",
     [](const fs::path &folder) {
         return edited(three_page_file(folder), folder / "broken.fax",
                       [](std::vector<uint8_t> &b) { put_le32(b, next_link(b, 1), 100000000); });
     },
     "2 pages", "the page chain breaks after page 2: page directory at offset 100000000 lies past the end",
     "broken.fax False broken 2\n"
     "  1 Group 3 1-D module True False [] [] True\n"
     "  2 Group 3 1-D module True False [] [] True\n"},
    {"DamagedGroup4Page",
     [](const fs::path &folder) {
         // Forty bytes inside the one strip overwritten, as a bad sector does.
         return edited(group4_file(folder), folder / "spoilt.fax", [](std::vector<uint8_t> &b) {
             uint32_t strip = le32_at(b, tag_entry(b, 0, 273) + 8);
             uint32_t bytes = le32_at(b, tag_entry(b, 0, 279) + 8);
             std::fill(b.begin() + strip + bytes / 2, b.begin() + strip + bytes / 2 + 40, 0x55);
         });
     },
     "1 page", "page 1: does not decode cleanly (libtiff: Fax4Decode: Bad code word at line ",
     "spoilt.fax False ends 1\n"
     "  1 Group 4 libtiff True False [] None False\n"},
};

class CheckFault : public Check, public ::testing::WithParamInterface<Fault> {};

TEST_P(CheckFault, IsFoundAndNamed) {
    const Fault &fault = GetParam();
    fs::path bad = fault.make(dir_.path());
    fs::path good = rendered("g3") / "prose-normal.fax";
    Outcome r = faxread({"check", "--verify", good.string(), bad.string()});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(good.string() + ": clean, 1 page\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(bad.string() + ": " + fault.pages + ", 1 problem"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n  " + std::string(fault.text)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 files checked: 1 clean, 1 with problems"), std::string::npos) << r.out;
    Outcome j = faxread({"check", "--verify", "--json", bad.string()});
    EXPECT_EQ(j.exitCode, 1);
    EXPECT_EQ(json_summary(dir_, j.out), fault.summary);
}

INSTANTIATE_TEST_SUITE_P(Planted, CheckFault, ::testing::ValuesIn(kFaults),
                         [](const auto &info) { return std::string(info.param.name); });

// A page without pixels, which convert refuses, is a problem of the audit
// too: a clean report would promise a conversion that fails.
TEST_F(Check, PageWithoutPixelsIsAProblem) {
    fs::path empty = edited(three_page_file(dir_.path()), dir_ / "empty.fax",
                            [](std::vector<uint8_t> &b) { put_le32(b, tag_entry(b, 1, 256) + 8, 0); });
    std::string said = "page 2: 0 x 40 pixels: a page without pixels makes no image in any format";
    Outcome r = faxread({"check", empty.string()});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.out, empty.string() + ": 3 pages, 1 problem\n  " + said + "\n1 file checked: 0 clean, 1 with problems\n");
    Outcome convert = faxread({"convert", empty.string(), "-d", (dir_ / "out").string(), "--format", "pbm"});
    EXPECT_EQ(convert.exitCode, 1);
    EXPECT_NE(convert.err.find(empty.string() + ": " + said), std::string::npos) << convert.err;
}

// A page libtiff decodes with complaints converts with libtiff's words in a
// warning and in the manifest; --strict fails it.
TEST_F(Check, DamageLibtiffMeetsIsAWarningOfConvert) {
    fs::path bad = kFaults[3].make(dir_.path());
    std::string said = "warning: " + bad.string() + ": page 1: does not decode cleanly (libtiff: Fax4Decode: Bad code word";
    fs::path manifest = dir_ / "manifest.jsonl";
    Outcome r = faxread({"convert", bad.string(), "-o", (dir_ / "out.pbm").string(), "--report", manifest.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_NE(read_text(manifest).find("\"warnings\": [\"" + bad.string() + ": page 1: does not decode cleanly"),
              std::string::npos) << read_text(manifest);
    Outcome strict = faxread({"convert", bad.string(), "-o", (dir_ / "out.pbm").string(), "--strict"});
    EXPECT_EQ(strict.exitCode, 1) << strict.err;
}

// Pages only libtiff decodes convert: the toolkit's shortfall is a note, a
// line per file, unless --toolkit asks what the toolkit can show.
TEST_F(Check, PagesTheToolkitCannotShowAreNotesUnlessAsked) {
    fs::path g4 = group4_file(dir_.path());
    FixturePage two{pattern(300, 40, 6)};
    two.compression = 4;
    write_fax(dir_ / "two.fax", {two, two, FixturePage{pattern(300, 40, 7)}});
    fs::path good = rendered("g3") / "prose-normal.fax";
    std::vector<std::string> files = {good.string(), g4.string(), (dir_ / "two.fax").string()};
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), files.begin(), files.end());
    Outcome r = faxread(args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, files[0] + ": clean, 1 page\n" + files[1] + ": clean, 1 page, 1 note\n" +
                         "  note: 1 page in Group 4: faxread converts it, the toolkit cannot show it\n" + files[2] +
                         ": clean, 3 pages, 1 note\n" +
                         "  note: 2 pages in Group 4: faxread converts them, the toolkit cannot show them\n" +
                         "3 files checked: 3 clean, 0 with problems, 2 with notes\n");

    args.insert(args.begin() + 1, "--toolkit");
    Outcome audit = faxread(args);
    EXPECT_EQ(audit.exitCode, 1);
    EXPECT_NE(audit.out.find(files[2] + ": 3 pages, 1 problem\n  2 pages in Group 4: faxread converts them, the "
                             "toolkit cannot show them\n"),
              std::string::npos)
        << audit.out;
    EXPECT_NE(audit.out.find("3 files checked: 1 clean, 2 with problems\n"), std::string::npos) << audit.out;

    for (const char *mode : {"--json", "--toolkit"}) {
        std::vector<std::string> j = {"check", "--json"};
        if (std::string(mode) == "--toolkit") j.push_back(mode);
        j.insert(j.end(), files.begin(), files.end());
        Outcome out = faxread(j);
        Outcome said = python_on(dir_.path(),
                                 "import json, sys\n"
                                 "for f in json.load(open(sys.argv[1]))['files']:\n"
                                 "    print(f['clean'], f['problems'], f['notes'], [p['toolkitShows'] for p in f['pages']])\n",
                                 out.out);
        std::string shortfall = "'2 pages in Group 4: faxread converts them, the toolkit cannot show them'";
        if (j.size() == 5)
            EXPECT_EQ(said.out, "True [] [] [True]\n"
                                "True [] ['1 page in Group 4: faxread converts it, the toolkit cannot show it'] [False]\n"
                                "True [] [" + shortfall + "] [False, False, True]\n") << out.out;
        else
            EXPECT_EQ(said.out.substr(said.out.rfind("False [")), "False [" + shortfall + "] [] [False, False, True]\n");
    }
}

// Without --verify the module names the rows a flipped code spoils as it
// decodes them (row 10 runs past the width, its last code makes row 11);
// with it, the rows that differ from libtiff's are the rows where an
// independent comparison of the two decodings finds them.
TEST_F(Check, VerifyFindsTheRowsAFlippedCodeSpoils) {
    fs::path bad = dir_ / "flipped.fax";
    write_bytes(bad, flipped_code_file());
    Outcome plain = faxread({"check", bad.string()});
    EXPECT_EQ(plain.exitCode, 1) << plain.out << plain.err;
    EXPECT_EQ(plain.out, bad.string() + ": 1 page, 1 problem\n  page 1: rows 10-11 did not decode cleanly\n"
                                        "1 file checked: 0 clean, 1 with problems\n");

    ASSERT_EQ(faxread({"convert", bad.string(), "-o", (dir_ / "module.pbm").string()}).exitCode, 0);
    Bitmap module = netpbm_decode(dir_ / "module.pbm").at(0);
    Bitmap libtiff = libtiff_pages(as_tiff(bad, dir_.path())).at(0);
    std::string expected = differing_rows(module, libtiff);
    ASSERT_EQ(expected.rfind("[[11, ", 0), 0u) << "the decodings part after the flipped row: " << expected;

    Outcome r = faxread({"check", "--verify", bad.string()});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("page 1: the module's rows differ from libtiff's in "), std::string::npos) << r.out;
    Outcome j = faxread({"check", "--verify", "--json", bad.string()});
    EXPECT_EQ(json_summary(dir_, j.out),
              "flipped.fax False ends 1\n  1 Group 3 1-D module True False [] " + expected + " False\n");
}

// Past sixteen ranges the module joins them: every range still starts and
// ends at a damaged row, and the lines say that clean rows lie inside, save
// on a range of two rows, which has no row inside.
TEST_F(Check, JoinedDamageRangesSaySoInCheckAndConvert) {
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        const char *ranges;  // joined, at most 16, first row, last row, the pair 2-3 kept
    };
    const Case cases[] = {
        {"striped.fax", every_other_row_short_file(), "True True 2 40 False\n"},
        {"paired.fax", pair_then_every_other_row_short_file(), "True True 2 40 True\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::path bad = dir_ / c.name;
        write_bytes(bad, c.file);
        Outcome j = faxread({"check", "--json", bad.string()});
        EXPECT_EQ(j.exitCode, 1);
        Outcome ranges = python_on(dir_.path(),
                                   "import json, sys\n"
                                   "p = json.load(open(sys.argv[1]))['files'][0]['pages'][0]\n"
                                   "r = p['damagedRows']\n"
                                   "print(p['damageJoined'], len(r) <= 16, r[0][0], r[-1][1], [2, 3] in r)\n",
                                   j.out);
        EXPECT_EQ(ranges.out, c.ranges) << j.out;
        Outcome text = faxread({"check", bad.string()});
        Outcome convert = faxread({"convert", bad.string(), "-o", (dir_ / "damaged.pbm").string()});
        size_t lines = 0;
        for (size_t at = text.out.find("did not decode cleanly"); at != std::string::npos;
             at = text.out.find("did not decode cleanly", at + 1)) {
            size_t start = text.out.rfind("  page 1: ", at) + 2, end = text.out.find('\n', at);
            std::string line = text.out.substr(start, end - start);
            ++lines;
            const std::string joined = " did not decode cleanly (ranges joined: some of these rows are clean)";
            unsigned first = 0, last = 0;
            if (std::sscanf(line.c_str(), "page 1: rows %u-%u", &first, &last) == 2 && last - first >= 2)
                EXPECT_EQ(line.substr(line.size() - std::min(line.size(), joined.size())), joined) << line;
            else
                EXPECT_EQ(line.find("joined"), std::string::npos) << line;
            EXPECT_NE(convert.err.find("faxread: warning: " + bad.string() + ": " + line + "\n"), std::string::npos)
                << convert.err;
        }
        EXPECT_GE(lines, 2u) << text.out;
    }
}

// A tree is walked in path order; files of other kinds found there are
// skipped, not problems; several workers report what one does, in order.
TEST_F(Check, WalksATreeAndSkipsOtherKinds) {
    fs::create_directories(dir_ / "tree" / "2026-11");
    fs::create_directories(dir_ / "tree" / "2026-12");
    fs::copy_file(sample_file(), dir_ / "tree" / "2026-11" / "fax0001.fax");
    fs::copy_file(rendered("g3") / "prose-normal.fax", dir_ / "tree" / "2026-12" / "fax0001.fax");
    edited(three_page_file(dir_.path()), dir_ / "tree" / "2026-12" / "fax0002.fax",
           [](std::vector<uint8_t> &b) { put_le32(b, next_link(b, 2), page_directories(b).at(0)); });
    write_bytes(dir_ / "tree" / "2026-12" / "notes.txt", {'n', 'o', 't', 'e', 's', '\n'});
    std::string tree = (dir_ / "tree").string();
    std::string first = std::to_string(page_directories(read_bytes(dir_ / "tree" / "2026-12" / "fax0002.fax")).at(0));
    Outcome one = faxread({"check", "-j", "1", tree});
    EXPECT_EQ(one.exitCode, 1) << one.err;
    EXPECT_EQ(one.out, tree + "/2026-11/fax0001.fax: clean, 3 pages\n" +
                       tree + "/2026-12/fax0001.fax: clean, 1 page\n" +
                       tree + "/2026-12/fax0002.fax: 3 pages, 1 problem\n"
                       "  the page chain loops: the link after page 3 leads back to page 1 (offset " + first + ")\n" +
                       "3 files checked: 2 clean, 1 with problems, 1 of other kinds skipped\n");
    EXPECT_EQ(faxread({"check", "-j", "4", tree}).out, one.out);

    // The same files from a list, as find gives them.
    Outcome listed = shell("cd " + fr::quoted(tree) + " && find . -name '*.fax' -print0 | sort -z | " +
                           fr::quoted(fr::faxread_program()) + " check --files-from - -0 --json");
    EXPECT_EQ(listed.exitCode, 1) << listed.err;
    EXPECT_EQ(json_summary(dir_, listed.out),
              "fax0001.fax True ends 3\n"
              "  1 Group 3 1-D module True False [] None True\n"
              "  2 Group 3 1-D module True False [] None True\n"
              "  3 Group 3 1-D module True False [] None True\n"
              "fax0001.fax True ends 1\n"
              "  1 Group 3 1-D module True False [] None True\n"
              "fax0002.fax False loops 3\n"
              "  1 Group 3 1-D module True False [] None True\n"
              "  2 Group 3 1-D module True False [] None True\n"
              "  3 Group 3 1-D module True False [] None True\n");
}

// The module takes photometric 1 (black is zero) as white-is-zero, libtiff
// as the tag says: the toolkit shows such a page as its negative.
TEST_F(Check, VerifyNamesAPageTheModuleShowsInverted) {
    FixturePage page{pattern(300, 40, 9)};
    page.photometric = 1;
    write_fax(dir_ / "negative.fax", {page});
    ASSERT_EQ(libtiff_pages(as_tiff(dir_ / "negative.fax", dir_.path())).at(0), page.pixels) << "libtiff's reading";
    Outcome r = faxread({"check", "--verify", (dir_ / "negative.fax").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("  page 1: the module's rows are the inverse of libtiff's in every row (photometric 1, "
                         "which the module decodes as white-is-zero)\n"),
              std::string::npos)
        << r.out;
}

TEST_F(Check, NotAFaxFileIsAProblem) {
    write_bytes(dir_ / "notes.txt", {'h', 'e', 'l', 'l', 'o', '\n', 0, 0});
    write_bytes(dir_ / "empty.fax", {});
    Outcome r = faxread({"check", (dir_ / "notes.txt").string(), (dir_ / "empty.fax").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find((dir_ / "notes.txt").string() + ": not a fax file"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find((dir_ / "empty.fax").string() + ": empty file"), std::string::npos) << r.out;
}

}  // namespace
