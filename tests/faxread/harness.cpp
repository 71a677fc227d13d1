/*
 * Builds fax fixtures through libtiff, runs programs through the system shell, reads results back
 * with libtiff or netpbm as independent decoders, and patches the bytes of fax files to damage
 * them. Process runs all go through shell(), which sends output to files in its own ScratchDir and
 * loads them before that folder is removed. Fixtures are written as little-endian TIFF, then
 * rewritten as fax files; as_tiff undoes the marker so libtiff can open them again. The byte-level
 * helpers walk the directory chain from offset 4 and assume little-endian data. Most failures
 * surface as exceptions, some as gtest failures.
 */
#include "tests/faxread/harness.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <algorithm>
#include <cctype>

#include "tests/support/fax_builder.h"
#include "tests/support/libtiff_fax.h"
#include "tests/support/pbm.h"

namespace fr {

namespace {

// A file that cannot be opened gives an empty string, not an exception, and read_bytes inherits
// this.
std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using faxtest::TiffPtr;

TiffPtr open_tiff(const fs::path &p, const char *mode) {
    TiffPtr t(TIFFOpen(p.c_str(), mode));
    if (!t) throw std::runtime_error("libtiff cannot open " + p.string());
    return t;
}

// The page as libtiff's fixture writer takes it: rows packed, first pixel
// high, 1 black where white is zero and inverted where black is.
faxtest::LibtiffPage libtiff_page(const FixturePage &p) {
    const Bitmap &b = p.pixels;
    faxtest::LibtiffPage page;
    page.rows = Bitmap(b.width, b.height);
    bool invert = p.photometric == PHOTOMETRIC_MINISBLACK;
    for (uint32_t y = 0; y < b.height; ++y) {
        std::copy(b.row(y), b.row(y) + b.stride(), page.rows.row(y));
        // Whole bytes are flipped, so the unused bits at the end of a row flip too: an all-white
        // row of 0x00 bytes becomes 0xFF bytes.
        if (invert)
            for (uint32_t i = 0; i < page.rows.stride(); ++i) page.rows.row(y)[i] = uint8_t(~page.rows.row(y)[i]);
    }
    page.rowsPerStrip = p.rowsPerStrip;
    page.compression = p.compression;
    page.group3Options = p.group3Options;
    page.fillOrder = p.fillOrder;
    page.photometric = p.photometric;
    page.xResolution = p.xResolution;
    page.yResolution = p.yResolution;
    page.resolutionUnit = p.resolutionUnit;
    page.textTags = p.textTags;
    return page;
}

}  // namespace

Bitmap pattern(uint32_t width, uint32_t height, uint32_t seed) {
    Bitmap b(width, height);
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same page on every platform; seed
    // 0 still starts from state 1.
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // Blocks are 7 pixels wide, one column group in five, and skip the first of every
            // three 11-row bands. With seed 0 they cover x 0-6, 35-41 and so on, in rows 11-32,
            // 44-65 and so on.
            bool block = ((x / 7 + seed) % 5 == 0) && ((y / 11) % 3 != 0);
            bool frame = x == 0 || y == 0 || x + 1 == width || y + 1 == height;
            // Takes the top four bits, because the low bits of such a generator repeat with short
            // periods; about one pixel in 16 turns black.
            bool noise = (state >> 28) == 0;
            if (block || frame || noise) b.set_black(x, y);
        }
    return b;
}

void write_fax(const fs::path &path, const std::vector<FixturePage> &pages) {
    {
        // The "l" makes libtiff write little-endian whatever the host, which the byte helpers here
        // rely on. The enclosing block ends the handle's life before the file is read back below.
        TiffPtr t = open_tiff(path, "wl");
        std::vector<faxtest::LibtiffPage> described;
        for (const FixturePage &p : pages) described.push_back(libtiff_page(p));
        faxtest::write_libtiff_pages(t.get(), described);
    }
    write_bytes(path, faxtest::embed_as_fax(read_bytes(path)));
}

fs::path as_tiff(const fs::path &faxFile, const fs::path &folder) {
    std::vector<uint8_t> bytes = read_bytes(faxFile);
    // Restores the "II" mark of a little-endian TIFF, so it suits only files laid out that way.
    // at() throws on a file shorter than two bytes.
    bytes.at(0) = bytes.at(1) = 'I';
    fs::path out = folder / (faxFile.stem().string() + ".as-tiff.tif");
    write_bytes(out, bytes);
    return out;
}

std::vector<Bitmap> libtiff_pages(const fs::path &tiffFile) {
    TiffPtr t = open_tiff(tiffFile, "r");
    std::vector<Bitmap> pages;
    // Opening for reading has already loaded the first directory, so the body runs before the
    // first TIFFReadDirectory. That call returns 0 after the last page and also on a directory it
    // cannot read, which ends the list without an exception.
    do {
        uint32_t w = 0, h = 0;
        uint16_t photometric = PHOTOMETRIC_MINISWHITE;
        TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(t.get(), TIFFTAG_PHOTOMETRIC, &photometric);
        Bitmap b(w, h);
        std::vector<uint8_t> row(TIFFScanlineSize(t.get()));
        for (uint32_t y = 0; y < h; ++y) {
            if (TIFFReadScanline(t.get(), row.data(), y, 0) != 1) throw std::runtime_error("libtiff read failed");
            for (uint32_t x = 0; x < w; ++x) {
                bool one = (row[x / 8] >> (7 - x % 8)) & 1;
                // A 1 bit is black when white is zero, and a 0 bit is black otherwise. Pixels are
                // one bit each, first pixel high: x = 10 is read from row[1] shifted right by 5.
                if (one == (photometric == PHOTOMETRIC_MINISWHITE)) b.set_black(x, y);
            }
        }
        pages.push_back(std::move(b));
    } while (TIFFReadDirectory(t.get()));
    return pages;
}

std::vector<uint8_t> libtiff_raw_strips(const fs::path &tiffFile, uint16_t page) {
    TiffPtr t = open_tiff(tiffFile, "r");
    if (!TIFFSetDirectory(t.get(), page)) throw std::runtime_error("no such page");
    std::vector<uint8_t> all;
    for (uint32_t s = 0; s < TIFFNumberOfStrips(t.get()); ++s) {
        std::vector<uint8_t> strip(TIFFRawStripSize(t.get(), s));
        tmsize_t got = TIFFReadRawStrip(t.get(), s, strip.data(), tmsize_t(strip.size()));
        if (got < 0) throw std::runtime_error("libtiff raw read failed");
        // Appends only the bytes actually read, which may be fewer than the buffer holds.
        all.insert(all.end(), strip.begin(), strip.begin() + got);
    }
    return all;
}

uint16_t libtiff_compression(const fs::path &tiffFile, uint16_t page) {
    TiffPtr t = open_tiff(tiffFile, "r");
    // A page that does not exist gives 0 here, whereas libtiff_raw_strips throws for it. Pages
    // count from 0.
    if (!TIFFSetDirectory(t.get(), page)) return 0;
    uint16_t c = 0;
    TIFFGetField(t.get(), TIFFTAG_COMPRESSION, &c);
    return c;
}

uint16_t libtiff_page_count(const fs::path &tiffFile) {
    TiffPtr t = open_tiff(tiffFile, "r");
    return TIFFNumberOfDirectories(t.get());
}

std::vector<Bitmap> netpbm_decode(const fs::path &image) {
    std::string ext = image.extension().string();
    // The extension is matched case-sensitively, and anything not listed goes to tifftopnm.
    std::string tool = ext == ".png" ? "pngtopnm" : ext == ".bmp" ? "bmptopnm" : ext == ".pbm" ? "pnmtopnm"
                                                                                              : "tifftopnm";
    ScratchDir tmp;
    fs::path pnm = tmp / "decoded.pnm";
    // The exit code is that of pnmtopnm, the last command in the pipe. The image goes to a file of
    // its own, so r.out stays empty.
    Outcome r = shell(tool + " " + quoted(image.string()) + " 2>/dev/null | pnmtopnm >" + quoted(pnm.string()));
    if (r.exitCode != 0) throw std::runtime_error(tool + " failed on " + image.string());
    return faxtest::read_pbm(read_bytes(pnm));
}

std::string quoted(const std::string &s) {
    std::string q = "'";
    // Each single quote closes the string, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'. An empty string becomes '' and so still counts as an argument.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

Outcome shell(const std::string &command, const fs::path &input) {
    ScratchDir tmp;
    fs::path out = tmp / "out", err = tmp / "err";
    // The parentheses make the redirections cover the whole command, even a pipeline or a list;
    // without them they would bind to its last part only.
    std::string full = "(" + command + ") <" + quoted(input.string()) + " >" + quoted(out.string()) + " 2>" +
                       quoted(err.string());
    int status = std::system(full.c_str());
    Outcome r;
    // Follows the shell's convention for a death by signal: signal 9 gives 137.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

Outcome python_on(const fs::path &folder, const std::string &script, const std::string &text) {
    write_bytes(folder / "input.txt", std::vector<uint8_t>(text.begin(), text.end()));
    write_bytes(folder / "script.py", std::vector<uint8_t>(script.begin(), script.end()));
    // PYTHONUTF8=1 makes Python read and write UTF-8 whatever the locale of the test run.
    return shell("PYTHONUTF8=1 python3 " + quoted((folder / "script.py").string()) + " " +
                 quoted((folder / "input.txt").string()));
}

namespace {

// An image written to standard output, by its format's signature: its bytes
// are its own, anything else is lines of text.
bool is_image(const std::string &s) {
    // rfind with position 0 can match only at the start, so this is a prefix test that never
    // searches the rest of a large output.
    for (const char *signature : {"\x89PNG", "II*", "MM", "%PDF-", "BM", "P4\n"})
        if (s.rfind(signature, 0) == 0) return true;
    return false;
}

std::string without_crs(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

}  // namespace

std::string faxread_program() {
    const char *set = std::getenv("FAXREAD_PROGRAM");
    // A variable that is set but empty counts as unset.
    return set && *set ? set : FAXREAD_PROGRAM;
}

// Any program path that differs from the built-in one counts as the Windows build; setting the
// variable to that same path does not.
bool testing_windows_build() { return faxread_program() != FAXREAD_PROGRAM; }

Outcome faxread(const std::vector<std::string> &args) { return faxread_with_stdin("/dev/null", args); }

Outcome faxread_with_stdin(const fs::path &input, const std::vector<std::string> &args) {
    std::string command = quoted(faxread_program());
    for (const std::string &a : args) command += " " + quoted(a);
    Outcome r = shell(command, input);
    // The Windows build ends its lines of text with CR LF (an image on
    // standard output keeps its bytes) and names the files it finds with its
    // own separator.
    if (testing_windows_build()) {
        if (!is_image(r.out)) r.out = without_crs(r.out);
        r.err = without_crs(r.err);
        std::replace(r.err.begin(), r.err.end(), '\\', '/');
    }
    // A sanitizer's report ends the program with a failure that a test of an
    // expected failure would take for the right answer.
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << r.err;
    // The checks above use EXPECT, not ASSERT, since ASSERT returns without a value; the outcome
    // reaches the caller even after a recorded failure.
    return r;
}

uint16_t le16_at(const std::vector<uint8_t> &b, size_t at) { return uint16_t(b.at(at) | b.at(at + 1) << 8); }
// The high half is widened before the shift, as a value of 0x8000 or more would overflow a signed
// int.
uint32_t le32_at(const std::vector<uint8_t> &b, size_t at) { return le16_at(b, at) | uint32_t(le16_at(b, at + 2)) << 16; }
void put_le32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.at(at + k) = uint8_t(v >> (8 * k));
}

std::vector<uint32_t> page_directories(const std::vector<uint8_t> &b) {
    std::vector<uint32_t> dirs;
    // A directory is a 2-byte entry count, 12 bytes per entry, then a 4-byte link to the next, 0
    // at the end. One at offset 8 with 10 entries has its link at 8 + 2 + 120 = 130. The cap of
    // 1000 ends a chain that loops.
    for (uint32_t d = le32_at(b, 4); d && dirs.size() < 1000; d = le32_at(b, d + 2 + 12 * size_t(le16_at(b, d))))
        dirs.push_back(d);
    return dirs;
}

size_t tag_entry(const std::vector<uint8_t> &b, size_t page, uint16_t tag) {
    uint32_t d = page_directories(b).at(page);
    for (uint16_t i = 0; i < le16_at(b, d); ++i)
        if (le16_at(b, d + 2 + 12 * size_t(i)) == tag) return d + 2 + 12 * size_t(i);
    throw std::runtime_error("no tag " + std::to_string(tag));
}

size_t next_link(const std::vector<uint8_t> &b, size_t page) {
    uint32_t d = page_directories(b).at(page);
    return d + 2 + 12 * size_t(le16_at(b, d));
}

size_t last_long_value(const std::vector<uint8_t> &b, size_t page, uint16_t tag) {
    size_t entry = tag_entry(b, page, tag);
    uint32_t count = le32_at(b, entry + 4);
    // A single LONG sits in the entry itself; more are stored elsewhere and the entry holds their
    // offset. Three values at offset 200 put the last at 208. The count must be at least 1.
    return count == 1 ? entry + 8 : le32_at(b, entry + 8) + 4 * size_t(count - 1);
}

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;

bool starts_within(uint64_t bytes) {
    return shell("prlimit --as=" + std::to_string(bytes) + " -- " + quoted(faxread_program()) + " --version").exitCode == 0;
}

}  // namespace

uint64_t starting_address_space() {
    // The search runs once per process, at the first call, and later calls reuse its result.
    static const uint64_t found = [] {
        uint64_t fails = 0, starts = 1024 * kMiB;
        if (!starts_within(starts)) return uint64_t(0);
        // Throughout, starts is a limit that worked and fails is one that did not, or the untested
        // 0. Both are whole MiB, so a rounded middle lies strictly between them. From 1024 MiB the
        // first trial is 512, and ten halvings close the gap to 1 MiB.
        while (starts - fails > kMiB) {
            uint64_t middle = (fails + starts) / 2 / kMiB * kMiB;
            (starts_within(middle) ? starts : fails) = middle;
        }
        return starts;
    }();
    return found;
}

namespace {

uint16_t u16(const std::vector<uint8_t> &b, size_t at) { return uint16_t(b.at(at) | b.at(at + 1) << 8); }
uint32_t u32(const std::vector<uint8_t> &b, size_t at) { return u16(b, at) | uint32_t(u16(b, at + 2)) << 16; }
void put_u32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.at(at + k) = uint8_t(v >> (8 * k));
}

}  // namespace

void change_first_page_tag(std::vector<uint8_t> &b, uint16_t tag, uint32_t (*change)(uint32_t)) {
    uint32_t dir = u32(b, 4);
    for (uint16_t i = 0, n = u16(b, dir); i < n; ++i) {
        size_t entry = dir + 2 + 12 * size_t(i);
        if (u16(b, entry) != tag) continue;
        // With several values the field holds an offset, which must not be changed as if it were
        // the value. A failure here returns with the bytes untouched.
        ASSERT_EQ(u32(b, entry + 4), 1u) << "tag " << tag << " has one value";
        size_t at = entry + 8;
        // Type 3 is SHORT, whose value fills only the first two bytes of the field. The entry then
        // becomes type 4, LONG, so the changed value may exceed 16 bits.
        uint32_t value = change(u16(b, entry + 2) == 3 ? u16(b, at) : u32(b, at));
        b[entry + 2] = 4;
        b[entry + 3] = 0;
        put_u32(b, at, value);
        return;
    }
    ADD_FAILURE() << "no tag " << tag;
}

void set_header_directory(std::vector<uint8_t> &b, uint32_t offset) { put_u32(b, 4, offset); }

void set_next_directory(std::vector<uint8_t> &b, uint32_t page, uint32_t offset) {
    uint32_t dir = u32(b, 4);
    // Follows one link per page, so page 0 takes the first directory. The end of the chain is not
    // checked for: the page must exist.
    for (uint32_t p = 0; p < page; ++p) dir = u32(b, dir + 2 + 12 * size_t(u16(b, dir)));
    put_u32(b, dir + 2 + 12 * size_t(u16(b, dir)), offset);
}

std::vector<uint8_t> strip_past_the_end(const fs::path &good) {
    std::vector<uint8_t> b = read_bytes(good);
    // Tag 279 is TIFF's StripByteCounts. Only the claimed length grows, the data stays as it is,
    // and the page must have a single strip for the tag to hold one value.
    change_first_page_tag(b, 279, [](uint32_t count) { return count + 5000; });
    return b;
}

fs::path write_cut_fax(const fs::path &dir, const FixturePage &page) {
    FixturePage one = page;
    // One strip for the whole page gives the byte count tag the single value that
    // strip_past_the_end needs; a 200-row page at 64 rows a strip would have four.
    one.rowsPerStrip = one.pixels.height;
    write_fax(dir / "good.fax", {one});
    write_bytes(dir / "cut.fax", strip_past_the_end(dir / "good.fax"));
    return dir / "cut.fax";
}

std::vector<uint8_t> read_bytes(const fs::path &p) {
    std::string s = slurp(p);
    return std::vector<uint8_t>(s.begin(), s.end());
}

void write_bytes(const fs::path &p, const std::vector<uint8_t> &bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::string> names_in(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so sorting makes lists comparable between runs.
    std::sort(names.begin(), names.end());
    return names;
}

ScratchDir::ScratchDir() {
    static int counter = 0;
    // The process id keeps parallel test processes apart, the counter the folders within one
    // process. Leftovers of an earlier process with the same id are removed next.
    path_ = fs::temp_directory_path() /
            ("faxread-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, since an exception leaving a
    // destructor would end the test program.
    fs::remove_all(path_, ignored);
}

fs::path sample_file() { return FAXREAD_SAMPLE; }

}  // namespace fr
