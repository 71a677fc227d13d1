// faxread convert, end to end: outputs decoded by netpbm against the pixels
// the fixture pages were made from.
#include <gtest/gtest.h>

#include "io/dib_header.h"
#include "tests/faxread/harness.h"

namespace {

using namespace fr;

// Three pages: an odd width with several strips, the fax width at standard
// resolution, and a small page in centimetres.
std::vector<FixturePage> three_pages() {
    // 203 pixels are 25 whole bytes and 3 bits, so the last byte of each row is only partly used.
    // No resolution is given here; the BMP test below relies on the default of 204 x 196 dpi.
    FixturePage a{pattern(203, 300, 1)};
    FixturePage b{pattern(1728, 150, 2), 204, 98};
    // 150 rows in strips of 128 make two strips, of 128 and 22 rows, so the last strip is shorter
    // than the tag states.
    b.rowsPerStrip = 128;
    FixturePage c{pattern(40, 37, 3), 80, 80, 3};
    // As many rows to a strip as the page has, so the page is a single strip.
    c.rowsPerStrip = 37;
    return {a, b, c};
}

// Keeps the page order: element i holds page i + 1 of the fax, and the comparisons below count on
// it.
std::vector<Bitmap> pixels_of(const std::vector<FixturePage> &pages) {
    std::vector<Bitmap> out;
    for (const FixturePage &p : pages) out.push_back(p.pixels);
    return out;
}

class Convert : public ::testing::Test {
protected:
    // Googletest builds a new fixture object for each test, so each one starts from a freshly
    // written pages.fax. That file lies in dir_ itself, and a test that lists dir_ must expect it
    // there.
    void SetUp() override {
        pages_ = three_pages();
        fax_ = dir_ / "pages.fax";
        write_fax(fax_, pages_);
    }

    ScratchDir dir_;
    std::vector<FixturePage> pages_;
    fs::path fax_;
};

struct FormatCase {
    const char *extension;
};
// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormatCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.extension; }


class ConvertEachFormat : public Convert, public ::testing::WithParamInterface<FormatCase> {};

// Three pages go to one output name. TIFF keeps them in one file; for the other formats the page
// number goes in before the extension, so page.png becomes page-p1.png to page-p3.png.
TEST_P(ConvertEachFormat, EveryPageHasTheSourcePixels) {
    std::string ext = GetParam().extension;
    fs::path out = dir_ / ("page" + ext);
    Outcome r = faxread({"convert", fax_.string(), "--all", "-o", out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<Bitmap> expected = pixels_of(pages_);
    if (ext == ".tiff") {
        EXPECT_EQ(libtiff_page_count(out), 3);
        for (uint16_t p = 0; p < 3; ++p) EXPECT_EQ(libtiff_compression(out, p), 4) << "Group 4 on page " << p;
        // Comparing whole vectors checks the number of pages and their order along with the
        // pixels.
        EXPECT_TRUE(netpbm_decode(out) == expected);
        return;
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        fs::path pageFile = dir_ / ("page-p" + std::to_string(i + 1) + ext);
        std::vector<Bitmap> decoded = netpbm_decode(pageFile);
        // Has to stop the test: decoded[0] on the next line would read past an empty vector.
        ASSERT_EQ(decoded.size(), 1u) << pageFile;
        EXPECT_TRUE(decoded[0] == expected[i]) << pageFile;
    }
}

// The name generator skips the dot of the extension, because googletest allows only letters,
// digits and underscores in a case name.
INSTANTIATE_TEST_SUITE_P(Formats, ConvertEachFormat,
                         ::testing::Values(FormatCase{".png"}, FormatCase{".pbm"}, FormatCase{".bmp"},
                                           FormatCase{".tiff"}),
                         [](const auto &info) { return std::string(info.param.extension + 1); });

// The BMP is the module's DIB: its header with the resolution in pixels per
// metre and its black-then-white colour table.
TEST_F(Convert, BmpCarriesTheModulesDibHeader) {
    fs::path out = dir_ / "first.bmp";
    ASSERT_EQ(faxread({"convert", fax_.string(), "--page", "1", "-o", (dir_ / "first.bmp").string()}).exitCode, 0);
    std::vector<uint8_t> b = read_bytes(out);
    // 62 bytes are the 14 of the file header, 40 of the info header and 8 of the two colours. The
    // reads below go up to byte 61, so a shorter file must stop here.
    ASSERT_GE(b.size(), 62u);
    // Reads a little-endian value. The top byte is cast before the shift, since a byte promotes to
    // a signed int and 0x80 or more shifted by 24 would not fit in it.
    auto u32 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24); };
    // Rows are padded to 32 bits: (203 + 31) / 32 is 7 words, so 28 bytes, of which the pixels
    // need 26.
    uint32_t stride = (203 + 31) / 32 * 4;
    EXPECT_EQ(u32(2), b.size());
    EXPECT_EQ(u32(10), 14u + 40u + 8u);
    DibInfoHeader h;
    ASSERT_TRUE(read_dib_info(b.data() + 14, b.size() - 14, &h));
    EXPECT_EQ(h.biSizeImage, stride * 300);
    // The conversion cuts the fraction off instead of rounding: 204 / 0.0254 is 8031.5 and 196 /
    // 0.0254 is 7716.5, both just under or over the half.
    EXPECT_EQ(h.biXPelsPerMeter, 8031u);  // 204 dpi
    EXPECT_EQ(h.biYPelsPerMeter, 7716u);  // 196 dpi
    EXPECT_EQ(u32(54), 0x00000000u);
    EXPECT_EQ(u32(58), 0x00FFFFFFu);
    // 62 + 28 * 300 = 8462 bytes: nothing may follow the last row.
    EXPECT_EQ(b.size(), 62u + stride * 300);
}

// The sample has no source pixels to compare with, so libtiff's decoding of the same file,
// rewrapped as a TIFF, is the reference.
TEST_F(Convert, BundledSampleMatchesLibtiffDecoding) {
    fs::path tiff = as_tiff(sample_file(), dir_.path());
    std::vector<Bitmap> expected = libtiff_pages(tiff);
    // The loop below looks for numbered names, and those are made only for more than one page; a
    // single page would be written as letter.png.
    ASSERT_GE(expected.size(), 2u);
    EXPECT_EQ(expected[0].width, 1728u);
    ASSERT_EQ(faxread({"convert", sample_file().string(), "-o", (dir_ / "letter.png").string()}).exitCode, 0);
    for (size_t i = 0; i < expected.size(); ++i) {
        std::vector<Bitmap> decoded = netpbm_decode(dir_ / ("letter-p" + std::to_string(i + 1) + ".png"));
        ASSERT_EQ(decoded.size(), 1u);
        EXPECT_TRUE(decoded[0] == expected[i]) << "page " << i + 1;
    }
}

// expectedFiles is compared twice, with the folder listing and with the lines on standard output,
// so its order must suit both.
struct NamingCase {
    const char *name;
    std::vector<std::string> options;
    std::string out;
    std::vector<std::string> expectedFiles;
};
void PrintTo(const NamingCase &c, std::ostream *os) { *os << c.name; }


class ConvertNaming : public Convert, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(ConvertNaming, WritesExactlyTheseFiles) {
    const NamingCase &c = GetParam();
    // A folder of its own, so that pages.fax does not turn up in the listing.
    fs::path outDir = dir_ / "out";
    fs::create_directories(outDir);
    std::vector<std::string> args = {"convert", fax_.string(), "-o", (outDir / c.out).string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Outcome r = faxread(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(names_in(outDir), c.expectedFiles);
    // The written files are listed, one a line.
    std::string listed;
    for (const std::string &f : c.expectedFiles) listed += (outDir / f).string() + "\n";
    EXPECT_EQ(r.out, listed);
}

// The suffix depends on how many pages are asked for, not on the option used: --pages 3 keeps the
// plain name, --pages 1,3 does not. A name without an extension gets the suffix at its end, as in
// scan-p2.
INSTANTIATE_TEST_SUITE_P(
    Names, ConvertNaming,
    ::testing::Values(
        NamingCase{"OnePageIsNamedExactly", {"--page", "2"}, "scan.png", {"scan.png"}},
        NamingCase{"OnePageListIsNamedExactly", {"--pages", "3", "--format", "pbm"}, "scan", {"scan"}},
        NamingCase{"OnePageAsPdfIsNamedExactly", {"--page", "2"}, "scan.pdf", {"scan.pdf"}},
        NamingCase{"PageList", {"--pages", "1,3"}, "scan.png", {"scan-p1.png", "scan-p3.png"}},
        NamingCase{"OptionValueAfterEquals", {"--pages=2-3", "--format=pbm"}, "scan", {"scan-p2", "scan-p3"}},
        NamingCase{"AllPagesNumberedFromOne", {"--all"}, "scan.pbm", {"scan-p1.pbm", "scan-p2.pbm", "scan-p3.pbm"}},
        NamingCase{"AllIsTheDefault", {}, "scan.bmp", {"scan-p1.bmp", "scan-p2.bmp", "scan-p3.bmp"}},
        NamingCase{"MultiPageFormatIsOneFile", {"--all"}, "scan.tif", {"scan.tif"}},
        NamingCase{"FormatOptionAndAnUnknownExtension", {"--page", "3", "--format", "pbm"}, "scan.img", {"scan.img"}}),
    [](const auto &info) { return std::string(info.param.name); });

// -o names the one output of a run exactly, in every one-page format, and
// it holds the page asked for.
TEST_F(Convert, ExactNameHoldsThePageAskedFor) {
    for (const char *name : {"two.png", "two.pbm", "two.bmp", "two.tiff"}) {
        ASSERT_EQ(faxread({"convert", fax_.string(), "--page", "2", "-o", (dir_ / name).string()}).exitCode, 0) << name;
        // Comparing with a vector of one bitmap also fails if the TIFF holds more than the page
        // asked for.
        EXPECT_EQ(netpbm_decode(dir_ / name), std::vector<Bitmap>{pages_[1].pixels}) << name;
    }
    // Listing the whole folder shows that no numbered copy and no temporary file was left beside
    // the four outputs.
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"pages.fax", "two.bmp", "two.pbm", "two.png", "two.tiff"}));
}

TEST_F(Convert, FormatOptionDecidesThePixelEncoding) {
    fs::path out = dir_ / "scan.img";
    ASSERT_EQ(faxread({"convert", fax_.string(), "--page", "3", "--format", "pbm", "-o", (dir_ / "scan.img").string()}).exitCode, 0);
    // The extension .img says nothing about the format, so the second byte of the signature shows
    // that --format was followed. at() throws on a file too short, which fails the test.
    EXPECT_EQ(read_bytes(out).at(1), '4');  // P4
    fs::path pbm = dir_ / "scan.pbm";
    fs::copy_file(out, pbm);
    EXPECT_TRUE(netpbm_decode(pbm).at(0) == pages_[2].pixels);
}

TEST_F(Convert, SeveralFilesGoIntoAFolderByStem) {
    write_fax(dir_ / "one.fax", {pages_[0]});
    // Neither level of this path exists yet, so the command has to create both.
    fs::path folder = dir_ / "made" / "here";
    // With -d there is no output name whose extension could give the format, so --format supplies
    // it. one.fax has one page and keeps its plain stem; pages.fax has three and gets numbers.
    Outcome r = faxread({"convert", fax_.string(), (dir_ / "one.fax").string(), "--format", "png", "-d", folder.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(names_in(folder),
              (std::vector<std::string>{"one.png", "pages-p1.png", "pages-p2.png", "pages-p3.png"}));
    EXPECT_TRUE(netpbm_decode(folder / "one.png").at(0) == pages_[0].pixels);
    EXPECT_TRUE(netpbm_decode(folder / "pages-p2.png").at(0) == pages_[1].pixels);
}

TEST_F(Convert, ParallelWorkersWriteWhatOneWorkerWrites) {
    std::vector<std::string> inputs;
    for (int i = 0; i < 6; ++i) {
        // The first page differs in size and pattern from input to input (300 x 120, 317 x 121, up
        // to 385 x 125), so a page written under another input's name would show.
        std::vector<FixturePage> pages = {FixturePage{pattern(300 + 17 * i, 120 + i, 10 + i)}, pages_[2]};
        fs::path f = dir_ / ("in" + std::to_string(i) + ".fax");
        write_fax(f, pages);
        inputs.push_back(f.string());
    }
    // Only the number of workers and the folder differ between the two runs.
    auto convert_with = [&](const std::string &jobs, const fs::path &folder) {
        std::vector<std::string> args = {"convert", "--format", "bmp", "-j", jobs, "-d", folder.string()};
        args.insert(args.end(), inputs.begin(), inputs.end());
        return faxread(args);
    };
    ASSERT_EQ(convert_with("1", dir_ / "serial").exitCode, 0);
    ASSERT_EQ(convert_with("4", dir_ / "parallel").exitCode, 0);
    std::vector<std::string> names = names_in(dir_ / "serial");
    // Six inputs of two pages each. Without this count, two equally incomplete runs would pass the
    // comparison.
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(names_in(dir_ / "parallel"), names);
    for (const std::string &n : names) EXPECT_EQ(read_bytes(dir_ / "serial" / n), read_bytes(dir_ / "parallel" / n)) << n;
}

// The bar is drawn only on a terminal: under a pseudo-terminal it reaches
// 100 % and never takes the last column (which would wrap), however narrow
// the terminal; in a pipe stderr stays empty.
TEST_F(Convert, ProgressBarOnlyOnATerminalAndWithinItsWidth) {
    fs::path out = dir_ / "bar.png";
    Outcome piped = faxread({"convert", fax_.string(), "-o", out.string()});
    ASSERT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.err, "");
    // The child sets the window size before it becomes faxread, so the width is there from the
    // start. The parent reads until end of file or an OSError, which is how Linux reports that the
    // other side of the terminal has closed, then hands on the output and the exit code.
    std::string script =
        "import fcntl, os, pty, struct, sys, termios\n"
        "pid, fd = pty.fork()\n"
        "if pid == 0:\n"
        "    fcntl.ioctl(2, termios.TIOCSWINSZ, struct.pack('HHHH', 24, int(sys.argv[1]), 0, 0))\n"
        "    os.execv(sys.argv[2], sys.argv[2:])\n"
        "seen = b''\n"
        "while True:\n"
        "    try:\n"
        "        chunk = os.read(fd, 65536)\n"
        "    except OSError:\n"
        "        break\n"
        "    if not chunk:\n"
        "        break\n"
        "    seen += chunk\n"
        "_, status = os.waitpid(pid, 0)\n"
        "sys.stdout.write(seen.decode('latin-1'))\n"
        "sys.exit(os.waitstatus_to_exitcode(status))\n";
    fs::path py = dir_ / "pty_run.py";
    write_bytes(py, std::vector<uint8_t>(script.begin(), script.end()));
    for (int columns : {80, 30}) {
        Outcome tty = shell("python3 " + quoted(py.string()) + " " + std::to_string(columns) + " " +
                            quoted(faxread_program()) + " convert " + quoted(fax_.string()) + " -o " +
                            quoted((dir_ / "tty.png").string()));
        ASSERT_EQ(tty.exitCode, 0) << tty.err;
        EXPECT_NE(tty.out.find("100%"), std::string::npos) << tty.out;
        // The run of # signs is asked for at 80 columns only; at 30 the percentage and the width
        // are what counts.
        if (columns == 80) {
            EXPECT_NE(tty.out.find("[####"), std::string::npos) << tty.out;
        }
        size_t start = 0;
        while (start < tty.out.size()) {
            // A redraw may return to the line start with \r alone, so the text is split at both
            // characters and each drawing is measured by itself.
            size_t end = tty.out.find_first_of("\r\n", start);
            if (end == std::string::npos) end = tty.out.size();
            std::string segment = tty.out.substr(start, end - start);
            if (segment.find("files") != std::string::npos) {
                // Strictly less: at 30 columns a bar of 29 characters passes and one of 30 fails.
                EXPECT_LT(segment.size(), size_t(columns)) << "'" << segment << "' at " << columns << " columns";
            }
            start = end + 1;
        }
    }
}

}  // namespace
