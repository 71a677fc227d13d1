// faxread on the hostile files (tests/support/hostile_files.h): each file
// is told about, audited (every page decoded, nothing written) and
// converted, each run within 64 MiB of address space beyond what faxread
// needs to start (outside the sanitizers, which reserve terabytes) and
// under a generous hang guard, which is no timing.
#include <gtest/gtest.h>
#include <tiffio.h>

#include "tests/faxread/harness.h"
#include "tests/support/fax_builder.h"
#include "tests/support/hostile_files.h"
#include "tests/support/libtiff_fax.h"

namespace {

using namespace fr;

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kBudget = 64 * kMiB;

std::string limits() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return "timeout 120 ";
#else
    return "timeout 120 prlimit --as=" + std::to_string(starting_address_space() + kBudget) + " -- ";
#endif
}

Outcome limited_faxread(const std::vector<std::string> &args) {
    std::string command = limits() + quoted(faxread_program());
    for (const std::string &a : args) command += " " + quoted(a);
    return shell(command);
}

// What faxread makes of each file: its pages, and where a run finds fault,
// what it says.
struct Expected {
    const char *name;
    uint32_t pages;
    const char *checkFinds;   // a problem line of check; null when the file is clean
    const char *convertFails;  // convert's error; null when it converts
    const char *convertWarns;  // a warning of convert; null for none
};
void PrintTo(const Expected &e, std::ostream *os) { *os << e.name; }

const char kTooLarge[] = "page 1: 65535 x 65535 pixels is more than faxread takes on";
const char kLibtiffFails[] = "page 100000: libtiff cannot decode its none data";
// convert says it once for all the pages it concerns.
const char kLibtiffFailsOnAll[] = "pages 2-100000 (99,999 pages): libtiff cannot decode its none data";

// Patterns repeated through a strip: the module names the rows whose code
// words do not add up to the width.
const char kZerosDamaged[] = "page 1: rows 1-65535 did not decode cleanly";
const char kFirstRowDamaged[] = "page 1: row 1 did not decode cleanly";
const char kNormalModeDamaged[] = "page 1: rows 2-32000 did not decode cleanly";

const Expected kExpected[] = {
    {"strips-over-zeros", 1, kZerosDamaged, nullptr, kZerosDamaged},
    {"row-of-makeup-words", 1, kFirstRowDamaged, nullptr, kFirstRowDamaged},
    {"zero-length-run-pairs", 1, kFirstRowDamaged, nullptr, kFirstRowDamaged},
    // Empty directories are no pages to libtiff; the module decodes them.
    {"empty-directory-chain", faxtest::kChainPages, kLibtiffFails, nullptr, kLibtiffFailsOnAll},
    {"claimed-huge-strip", 1, "page 1: strip 1 runs past the end of the file (1,644 bytes)", nullptr,
     "page 1: the coded data runs past the end of the file (truncated file); the rest of the page is white"},
    {"huge-row-header", 1, kTooLarge, kTooLarge, nullptr},
    {"two-plain-pages", 2, nullptr, nullptr, nullptr},
    {"far-page-links", faxtest::kFarPages, nullptr, nullptr, nullptr},
    {"huge-bare-page", 1,
     "page 1: libtiff cannot decode its none data (libtiff cannot open the file); decoded as Modified Huffman by the "
     "module instead",
     nullptr,
     "page 1: libtiff cannot decode its none data (libtiff cannot open the file); decoded as Modified Huffman by the "
     "module instead"},
    {"huge-normal-mode-page", 1, kNormalModeDamaged, nullptr, kNormalModeDamaged},
};

std::string pages_text(uint32_t pages) { return std::to_string(pages) + (pages == 1 ? " page" : " pages"); }

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// check reports a page's failure among its findings, on standard output.
void expect_no_fault(const Outcome &o) {
    for (const char *fault : {"Sanitizer", "runtime error:", "bad_alloc", "not enough memory"}) {
        EXPECT_FALSE(has(o.err, fault)) << o.err.substr(0, 2000);
        EXPECT_FALSE(has(o.out, fault)) << o.out.substr(0, 2000);
    }
}

// A TIFF output's pages, and the PageNumber of its last page (-1: none).
struct TiffPages {
    uint32_t count = 0;
    int lastIndex = -1, lastOf = -1;
};

TiffPages tiff_pages(const fs::path &file) {
    TiffPages pages;
    faxtest::TiffPtr t(TIFFOpen(file.c_str(), "r"));
    if (!t) return pages;
    pages.count = uint32_t(TIFFNumberOfDirectories(t.get()));
    uint16_t index = 0, of = 0;
    if (pages.count > 0 && TIFFSetDirectory(t.get(), tdir_t(pages.count - 1)) &&
        TIFFGetField(t.get(), TIFFTAG_PAGENUMBER, &index, &of)) {
        pages.lastIndex = index;
        pages.lastOf = of;
    }
    return pages;
}

class HostileFiles : public ::testing::TestWithParam<Expected> {};

TEST_P(HostileFiles, AreToldAboutCheckedAndConverted) {
    const Expected &e = GetParam();
    ScratchDir dir;
    fs::path file = dir / "hostile.fax";
    ASSERT_TRUE(faxtest::hostile_file(e.name).file.write(file.string()));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    ASSERT_NE(starting_address_space(), 0u) << "faxread --version fails within 1 GiB";
#endif

    Outcome info = limited_faxread({"info", file.string()});
    EXPECT_EQ(info.exitCode, 0) << info.err.substr(0, 2000);
    EXPECT_TRUE(has(info.out, file.string() + ": fax file, " + pages_text(e.pages) + "\n")) << info.out.substr(0, 2000);
    EXPECT_TRUE(has(info.out, "  page " + std::to_string(e.pages) + ": ")) << info.out.substr(0, 2000);
    expect_no_fault(info);

    Outcome check = limited_faxread({"check", file.string()});
    expect_no_fault(check);
    if (e.checkFinds) {
        EXPECT_EQ(check.exitCode, 1) << check.err.substr(0, 2000);
        EXPECT_TRUE(has(check.out, file.string() + ": " + pages_text(e.pages) + ", ")) << check.out.substr(0, 2000);
        EXPECT_TRUE(has(check.out, std::string("\n  ") + e.checkFinds)) << check.out.substr(0, 2000);
        EXPECT_TRUE(has(check.out, "1 file checked: 0 clean, 1 with problems")) << check.out.substr(0, 2000);
    } else {
        EXPECT_EQ(check.exitCode, 0) << check.out.substr(0, 2000) << check.err.substr(0, 2000);
        EXPECT_EQ(check.out, file.string() + ": clean, " + pages_text(e.pages) + "\n1 file checked: 1 clean, 0 with problems\n");
    }

    fs::path out = dir / "out";
    Outcome convert = limited_faxread({"convert", "-d", out.string(), "--format", "tiff", file.string()});
    expect_no_fault(convert);
    if (e.convertFails) {
        EXPECT_EQ(convert.exitCode, 1);
        EXPECT_TRUE(has(convert.err, "faxread: " + file.string() + ": " + e.convertFails + "\n")) << convert.err;
        EXPECT_FALSE(fs::exists(out / "hostile.tiff"));
    } else {
        EXPECT_EQ(convert.exitCode, 0) << convert.err.substr(0, 2000);
        TiffPages written = tiff_pages(out / "hostile.tiff");
        EXPECT_EQ(written.count, e.pages);
        // PageNumber holds 16 bits: past 65,535 pages it is left off, not wrapped.
        EXPECT_EQ(written.lastIndex, e.pages <= 0xFFFF ? int(e.pages) - 1 : -1);
        EXPECT_EQ(written.lastOf, e.pages <= 0xFFFF ? int(e.pages) : -1);
    }
    if (e.convertWarns)
        EXPECT_TRUE(has(convert.err, "faxread: warning: " + file.string() + ": " + e.convertWarns))
            << convert.err.substr(0, 2000);
    else
        EXPECT_FALSE(has(convert.err, "warning:")) << convert.err.substr(0, 2000);
    // A warning for each of a hundred thousand pages was 22 MB.
    EXPECT_LT(convert.err.size(), 1024u) << convert.err.substr(0, 2000);
}

size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A file of one output a page, with its manifest, within the limit: each
// output and warning is put in place or spooled as it comes, not held until
// the file is done. The sanitizers' runs have no limit to keep to.
TEST_P(HostileFiles, AreConvertedToOneFileAPage) {
    const Expected &e = GetParam();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "no limit under the sanitizers";
#endif
    if (e.convertFails) GTEST_SKIP() << "no pages to write";
    ScratchDir dir;
    fs::path file = dir / "hostile.fax", out = dir / "out", manifest = dir / "manifest.jsonl";
    ASSERT_TRUE(faxtest::hostile_file(e.name).file.write(file.string()));
    Outcome convert = limited_faxread({"convert", "-d", out.string(), "--format", "png", "-q", "--report",
                                       manifest.string(), file.string()});
    expect_no_fault(convert);
    EXPECT_EQ(convert.exitCode, 0) << convert.err.substr(0, 2000);
    EXPECT_EQ(names_in(out).size(), e.pages);
    std::vector<uint8_t> bytes = read_bytes(manifest);
    std::string line(bytes.begin(), bytes.end());
    EXPECT_EQ(count_of(line, "\"sha256\": \""), e.pages) << line.substr(0, 2000);
    if (e.convertWarns) {
        EXPECT_TRUE(has(line, e.convertWarns)) << line.substr(0, 2000);
    }
}

// One PDF of every page, written as they come: the 100,000-page chain too
// keeps only each object's place, within the limit.
TEST_P(HostileFiles, AreConvertedToOnePdf) {
    const Expected &e = GetParam();
    if (e.convertFails) GTEST_SKIP() << "no pages to write";
    ScratchDir dir;
    fs::path file = dir / "hostile.fax", pdf = dir / "hostile.pdf";
    ASSERT_TRUE(faxtest::hostile_file(e.name).file.write(file.string()));
    Outcome convert = limited_faxread({"convert", "-q", "-o", pdf.string(), file.string()});
    expect_no_fault(convert);
    ASSERT_EQ(convert.exitCode, 0) << convert.err.substr(0, 2000);
    Outcome pages = shell("qpdf --show-npages " + quoted(pdf.string()));
    EXPECT_EQ(pages.out, std::to_string(e.pages) + "\n") << pages.err;
    // A full check reads every object: the chain's half million take it seconds.
    if (e.pages <= faxtest::kFarPages) {
        Outcome check = shell("qpdf --check " + quoted(pdf.string()));
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    }
}

const char *const kFormats[] = {"png", "pbm", "bmp", "tiff", "pdf"};

// Pages are decoded, compared and written a band of rows at a time: a page
// near the size cap, its rows doubled, audited against libtiff and written
// in every format within the limit. A file of many pages has its own tests.
TEST_P(HostileFiles, AreVerifiedAndWrittenInEveryFormatWithSquarePixels) {
    const Expected &e = GetParam();
    if (e.convertFails || e.pages > faxtest::kFarPages) GTEST_SKIP() << "no pages to write, or a file of many pages";
    ScratchDir dir;
    fs::path file = dir / "hostile.fax";
    ASSERT_TRUE(faxtest::hostile_file(e.name).file.write(file.string()));
    Outcome verify = limited_faxread({"check", "--verify", file.string()});
    expect_no_fault(verify);
    EXPECT_LE(verify.exitCode, 1) << verify.err.substr(0, 2000);
    EXPECT_TRUE(has(verify.out, "1 file checked: ")) << verify.out.substr(0, 2000) << verify.err.substr(0, 2000);
    for (const char *format : kFormats) {
        fs::path out = dir / format;
        Outcome convert = limited_faxread({"convert", "-q", "--square", "-d", out.string(), "--format", format, file.string()});
        expect_no_fault(convert);
        EXPECT_EQ(convert.exitCode, 0) << format << ": " << convert.err.substr(0, 2000);
        EXPECT_FALSE(names_in(out).empty()) << format;
        fs::remove_all(out);
    }
}

// Text recognition may take a page's worth more, about 220 MB of
// Tesseract's for the largest page it takes; a page larger than that is
// converted without its text, a band at a time as without --ocr (gathered
// whole, the huge pages took 800 MB).
constexpr uint64_t kRecognitionBudget = 256 * kMiB;

TEST_P(HostileFiles, AreRecognisedWithinTheBoundOfTextRecognition) {
    const Expected &e = GetParam();
    if (e.convertFails || e.pages > faxtest::kFarPages) GTEST_SKIP() << "no pages to write, or a file of many pages";
    ScratchDir dir;
    fs::path file = dir / "hostile.fax";
    ASSERT_TRUE(faxtest::hostile_file(e.name).file.write(file.string()));
    std::string command = quoted(faxread_program());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    ASSERT_NE(starting_address_space(), 0u);
    command = "timeout 120 prlimit --as=" + std::to_string(starting_address_space() + kBudget + kRecognitionBudget) +
              " -- " + command;
#endif
    for (const char *extra : {"", " --rotate-pages --deskew"}) {
        Outcome convert = shell(command + " convert --ocr" + extra + " -j 1 -o " + quoted((dir / "out.pdf").string()) +
                                " " + quoted(file.string()));
        expect_no_fault(convert);
        EXPECT_EQ(convert.exitCode, 0) << extra << ": " << convert.err.substr(0, 2000);
        EXPECT_TRUE(fs::exists(dir / "out.pdf")) << extra;
        fs::remove(dir / "out.pdf");
    }
}

// Four jobs at once take at most four times one job's bound.
TEST(HostileFilesInFourJobs, StayWithinFourTimesTheBound) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "no limit under the sanitizers";
#endif
    ScratchDir dir;
    std::vector<std::string> args = {"convert", "-q", "--square", "-j", "4", "-d", (dir / "out").string()};
    for (int i = 0; i < 4; ++i) {
        fs::path file = dir / ("huge" + std::to_string(i) + ".fax");
        ASSERT_TRUE(faxtest::hostile_file(i % 2 ? "huge-bare-page" : "huge-normal-mode-page").file.write(file.string()));
        args.push_back(file.string());
    }
    ASSERT_NE(starting_address_space(), 0u);
    std::string limit = "timeout 120 prlimit --as=" + std::to_string(starting_address_space() + 4 * kBudget) + " -- ";
    for (const char *format : {"tiff", "pdf"}) {
        std::string command = limit + quoted(FAXREAD_PROGRAM);
        for (const std::string &a : args) command += " " + quoted(a);
        Outcome convert = shell(command + " --format " + format);
        expect_no_fault(convert);
        EXPECT_EQ(convert.exitCode, 0) << format << ": " << convert.err.substr(0, 2000);
        EXPECT_EQ(names_in(dir / "out").size(), 4u) << format;
        fs::remove_all(dir / "out");
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, HostileFiles, ::testing::ValuesIn(kExpected),
                         [](const ::testing::TestParamInfo<Expected> &info) {
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// A 56 KB file whose 7,000 one-row strips each name the same 8,000 bytes:
// raw output is 56 MB as stored, written from where the module holds it,
// not from a second copy.
TEST(RawExport, OfStripsThatOverlapStaysWithinTheBudget) {
    constexpr uint32_t kStrips = 7000, kStripBytes = 8000;
    faxtest::FaxFileBuilder b;
    b.page()
        .size(1728, kStrips)
        .add(faxtest::short_tag(259, 3))
        .add(faxtest::short_tag(278, 1))
        .add(faxtest::longs(273, std::vector<uint32_t>(kStrips, 0)))
        .add(faxtest::longs(279, std::vector<uint32_t>(kStrips, kStripBytes)));
    ScratchDir dir;
    write_bytes(dir / "overlap.fax", b.bytes());
    Outcome r = limited_faxread({"raw", (dir / "overlap.fax").string(), "--page", "1", "-o", (dir / "strips.raw").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint8_t> strips = read_bytes(dir / "strips.raw");
    ASSERT_EQ(strips.size(), uint64_t(kStrips) * kStripBytes);
    std::vector<uint8_t> first(strips.begin(), strips.begin() + kStripBytes);
    EXPECT_EQ(first, std::vector<uint8_t>(strips.end() - kStripBytes, strips.end())) << "each strip the same bytes";
}

// The table above holds every file of the catalogue.
TEST(HostileFileExpectations, CoverTheCatalogue) {
    std::vector<std::string> expected;
    for (const Expected &e : kExpected) expected.push_back(e.name);
    EXPECT_EQ(expected, faxtest::hostile_file_names());
}

}  // namespace
