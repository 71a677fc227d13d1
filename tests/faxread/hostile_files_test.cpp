// faxread on the hostile files (tests/support/hostile_files.h): each file
// is told about, audited (every page decoded, nothing written) and
// converted, each run within 64 MiB of address space beyond what faxread
// needs to start (outside the sanitizers, which reserve terabytes) and
// under a generous hang guard, which is no timing.
#include <gtest/gtest.h>
#include <tiffio.h>

#include "tests/faxread/harness.h"
#include "tests/support/hostile_files.h"
#include "tests/support/libtiff_fax.h"

namespace {

using namespace fr;

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kBudget = 64 * kMiB;

bool starts_within(uint64_t bytes) {
    return shell("prlimit --as=" + std::to_string(bytes) + " -- " + quoted(faxread_program()) + " --version").exitCode == 0;
}

// The least address space in which faxread starts, loads the module and
// reports its version, to a MiB: about 78 MiB on Debian 12 (x86-64), most of
// it the shared libraries mapped (libtiff, tesseract, qpdf, ...).
uint64_t starting_address_space() {
    static const uint64_t found = [] {
        uint64_t fails = 0, starts = 1024 * kMiB;
        if (!starts_within(starts)) return uint64_t(0);
        while (starts - fails > kMiB) {
            uint64_t middle = (fails + starts) / 2 / kMiB * kMiB;
            (starts_within(middle) ? starts : fails) = middle;
        }
        return starts;
    }();
    return found;
}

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

const Expected kExpected[] = {
    {"strips-over-zeros", 1, nullptr, nullptr, nullptr},
    {"row-of-makeup-words", 1, nullptr, nullptr, nullptr},
    {"zero-length-run-pairs", 1, nullptr, nullptr, nullptr},
    // Empty directories are no pages to libtiff; the module decodes them.
    {"empty-directory-chain", faxtest::kChainPages, kLibtiffFails, nullptr, kLibtiffFails},
    {"claimed-huge-strip", 1, "page 1: strip 1 runs past the end of the file (1,644 bytes)", nullptr,
     "page 1: the coded data runs past the end of the file (truncated file); the rest of the page is white"},
    {"huge-row-header", 1, kTooLarge, kTooLarge, nullptr},
    {"two-plain-pages", 2, nullptr, nullptr, nullptr},
    {"far-page-links", faxtest::kFarPages, nullptr, nullptr, nullptr},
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
        EXPECT_TRUE(has(check.out, "1 file checked: 0 clean, 1 with problems\n")) << check.out.substr(0, 2000);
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

INSTANTIATE_TEST_SUITE_P(Catalogue, HostileFiles, ::testing::ValuesIn(kExpected),
                         [](const ::testing::TestParamInfo<Expected> &info) {
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// The table above holds every file of the catalogue.
TEST(HostileFileExpectations, CoverTheCatalogue) {
    std::vector<std::string> expected;
    for (const Expected &e : kExpected) expected.push_back(e.name);
    EXPECT_EQ(expected, faxtest::bounded_hostile_files());
}

}  // namespace
