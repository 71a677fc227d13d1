// Writes the interop data set into the directory given as the argument:
// fax files coded by libtiff and by pbmtog3, the rows each must decode to
// (as PBM, one image per page) and manifest.txt, which lists them:
//
//   <fax file> <libtiff|pbmtog3> <fax data offset> <expected PBM> <pages> then per page <width> <height> <rows per strip>
//
// peers.txt lists, in the same form, pages that ghostscript renders coded
// by other fax encoders (the source names the encoder), each as libtiff
// decodes it, which is also the page as drawn.
//
// damaged.txt lists pages of libtiff's damaged on purpose, with the clean
// page as libtiff decodes it and where the report must place the damage:
//
//   <fax file> <damage> <clean PBM> <width> <height> <first row from> <first row to> <last row or -1>
//
// The report's first row lies in the range given, its last row is the one
// given (unless -1), and every row before the first is as clean.
//
// The manifests are written last, so a run that fails leaves none behind.
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/interop/sample_pages.h"

namespace {

using namespace interop;
namespace fs = std::filesystem;

// The single check after the write covers a failed open as well, since a stream that did not open
// stays failed and the write does nothing.
void write_file(const fs::path &p, const std::vector<uint8_t> &bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

// The filler around a file depends on its name only.
uint32_t name_seed(const std::string &name) {
    uint32_t h = 2166136261u;
    // The cast matters where char is signed: without it a byte above 127 would be sign-extended
    // and give another seed. The multiplication wraps at 32 bits by design of unsigned arithmetic.
    for (char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}

// Counts of filler bytes before and after the TIFF data. The prefix also goes into the manifest as
// the fax data offset, so the two cannot drift apart.
struct Placement {
    size_t prefix = 0;
    size_t suffix = 0;
};

class DataSet {
public:
    explicit DataSet(fs::path dir) : dir_(std::move(dir)) { fs::create_directories(dir_); }

    // Pages coded by libtiff; libtiff's own decoding is what the module must give.
    void libtiff_case(const std::string &name, const std::vector<G3Page> &pages, Placement at = {}) {
        std::vector<uint8_t> tiff = libtiff_g3(pages);
        std::vector<Bitmap> decoded = libtiff_decode(tiff);
        // The count is compared first because the loop below indexes decoded by the positions in
        // pages.
        if (decoded.size() != pages.size()) throw std::runtime_error(name + ": libtiff lost pages");
        for (size_t i = 0; i < pages.size(); ++i)
            if (!(decoded[i] == *pages[i].image)) throw std::runtime_error(name + ": libtiff does not round-trip");
        std::vector<uint32_t> rowsPerStrip;
        // A strip cannot hold more rows than the page, so the manifest gets the smaller number: 64
        // rows per strip on the 50-row noise13 page is listed as 50, while 7 on the 40-row noise1
        // page stays 7.
        for (const G3Page &p : pages) rowsPerStrip.push_back(p.rowsPerStrip < p.image->height ? p.rowsPerStrip
                                                                                               : p.image->height);
        add(name, "libtiff", tiff, decoded, rowsPerStrip, at);
    }

    // One page coded by pbmtog3, in a TIFF container of one strip; the PBM
    // it was made from is what the module must give.
    void pbmtog3_case(const std::string &name, const Bitmap &image, const std::string &options,
                      uint16_t fillOrder = 1, Placement at = {}) {
        std::vector<uint8_t> stream = netpbm_.pbmtog3(image, options);
        // The fill order given here has to agree with the bit order that the options make pbmtog3
        // write, as "-reversebits" does with 2.
        std::vector<uint8_t> tiff = wrap_g3_stream(stream, image.width, image.height, fillOrder);
        // libtiff reads the stream as netpbm meant it, or the stream is no reference.
        std::vector<Bitmap> byLibtiff = libtiff_decode(tiff);
        // The size test comes first, so an empty result is reported as a disagreement and element
        // 0 is not touched.
        if (byLibtiff.size() != 1 || !(byLibtiff[0] == image))
            throw std::runtime_error(name + ": libtiff and netpbm disagree");
        // The whole page is one strip, so its rows per strip equal its height.
        add(name, "pbmtog3", tiff, {image}, {image.height}, at);
    }

    // A one-page TIFF from another encoder: libtiff's decoding is what the
    // module must give, and it must be the page as drawn.
    void peer_case(const std::string &name, const std::string &encoder, const std::vector<uint8_t> &tiff,
                   const Bitmap &drawn) {
        std::vector<Bitmap> byLibtiff = libtiff_decode(tiff);
        if (byLibtiff.size() != 1 || !(byLibtiff[0] == drawn))
            throw std::runtime_error(name + ": libtiff does not read the page as drawn");
        uint32_t rowsPerStrip = 0;
        {
            std::vector<uint8_t> bytes = tiff;
            LibtiffMemoryFile file(bytes, "r");
            TIFFGetFieldDefaulted(file.tiff(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        }
        add(name, encoder.c_str(), tiff, byLibtiff, {std::min(rowsPerStrip, drawn.height)}, {}, peers_);
    }

    // Lent to the case functions so that text pages are rendered in the same scratch directory
    // that pbmtog3_case uses.
    Netpbm &netpbm() { return netpbm_; }

    // A one-page, one-strip TIFF of libtiff's whose strip was then damaged.
    void damaged_case(const std::string &name, const std::vector<uint8_t> &tiff, const Bitmap &clean,
                      uint32_t firstFrom, uint32_t firstTo, int64_t last) {
        write_file(dir_ / (name + ".fax"), embed_as_fax(tiff));
        write_file(dir_ / (name + ".pbm"), to_pbm({clean}));
        damaged_ << name << ".fax " << name << " " << name << ".pbm " << clean.width << " " << clean.height << " "
                 << firstFrom << " " << firstTo << " " << last << "\n";
    }

    void write_manifests() {
        const char *pages = "# fax-file source offset expected-pbm pages {width height rows-per-strip}...\n";
        write_manifest("manifest.txt", pages, manifest_);
        write_manifest("peers.txt", pages, peers_);
        write_manifest("damaged.txt", "# fax-file damage clean-pbm width height first-from first-to last\n", damaged_);
    }

private:
    void write_manifest(const std::string &name, const char *header, const std::ostringstream &lines) {
        fs::path tmp = dir_ / (name + ".partial");
        std::ofstream out(tmp);
        out << header << lines.str();
        out.close();
        if (!out) throw std::runtime_error("cannot write " + name);
        fs::rename(tmp, dir_ / name);
    }

    void add(const std::string &name, const char *source, const std::vector<uint8_t> &tiff,
             const std::vector<Bitmap> &expected, const std::vector<uint32_t> &rowsPerStrip, Placement at) {
        add(name, source, tiff, expected, rowsPerStrip, at, manifest_);
    }
    void add(const std::string &name, const char *source, const std::vector<uint8_t> &tiff,
             const std::vector<Bitmap> &expected, const std::vector<uint32_t> &rowsPerStrip, Placement at,
             std::ostringstream &manifest) {
        uint32_t seed = name_seed(name);
        write_file(dir_ / (name + ".fax"), embed_as_fax(tiff, filler(at.prefix, seed), filler(at.suffix, ~seed)));
        write_file(dir_ / (name + ".pbm"), to_pbm(expected));
        manifest << name << ".fax " << source << " " << at.prefix << " " << name << ".pbm " << expected.size();
        for (size_t i = 0; i < expected.size(); ++i)
            manifest << " " << expected[i].width << " " << expected[i].height << " " << rowsPerStrip[i];
        manifest << "\n";
    }

    fs::path dir_;
    Netpbm netpbm_;
    std::ostringstream manifest_;
    std::ostringstream peers_;
    std::ostringstream damaged_;
};

// A G3Page points at its bitmap, so the bitmaps are locals that outlive the calls using them. One
// bitmap can then serve several pages and cases with different strip sizes.
void libtiff_cases(DataSet &data) {
    const Bitmap letter = text_page(data.netpbm(), 1728, 2200, false, 2);
    const Bitmap letterWide = text_page(data.netpbm(), 2048, 400, true, 3);
    const Bitmap letterShort = text_page(data.netpbm(), 1728, 600, true, 2);
    const Bitmap noise = noise_page(1728, 300, 1);
    const Bitmap noiseWide = noise_page(2048, 200, 2);
    const Bitmap noiseOdd = noise_page(1729, 150, 3);
    const Bitmap noise1 = noise_page(1, 40, 4);
    const Bitmap noise13 = noise_page(13, 50, 5);
    const Bitmap letterOdd = text_page(data.netpbm(), 1729, 300, false, 1);
    const Bitmap noise3001 = noise_page(3001, 80, 6);
    const Bitmap runs = long_runs_page(5200, 100);

    data.libtiff_case("libtiff-letter-1728-rps64", {{&letter, 64}});
    data.libtiff_case("libtiff-letter-1728-onestrip-fill2", {{&letter, letter.height, 2}});
    data.libtiff_case("libtiff-letter-2048-rps1", {{&letterWide, 1}});
    data.libtiff_case("libtiff-noise-1728-rps7-fill2", {{&noise, 7, 2}});
    // The same 100 rows appear twice in one file, first as a single strip and then in strips of 7
    // rows, the last holding 2.
    data.libtiff_case("libtiff-long-runs-5200", {{&runs, runs.height}, {&runs, 7, 2}});
    data.libtiff_case("libtiff-odd-widths",
                      {{&noise1, 7}, {&noise13, 64, 2}, {&letterOdd, 64}, {&noiseOdd, 1, 2}, {&noise3001, 13}});
    const std::vector<G3Page> mixed = {
        {&letterShort, 64}, {&noiseWide, 7, 2}, {&noiseOdd, 1}, {&runs, 64}};
    data.libtiff_case("libtiff-pages-mixed", mixed);
    // These three pages change how the data is stored, yet libtiff_case still demands the pixels
    // of the unchanged source bitmaps.
    G3Page blackIsZero{&noise, 64};
    blackIsZero.photometric = 1;
    G3Page fillBits{&noiseWide, 7, 2};
    fillBits.group3Options = 4;
    G3Page withRtc{&letterShort, 100};
    withRtc.rtc = true;
    data.libtiff_case("libtiff-photometric1-fillbits-rtc", {blackIsZero, fillBits, withRtc});
    // The pages of the mixed case again, now 999 bytes into the host file; an odd offset means
    // that nothing in the TIFF keeps its alignment relative to the file's start.
    data.libtiff_case("libtiff-embedded-pages", mixed, Placement{999, 300});
    data.libtiff_case("libtiff-embedded-letter", {{&letter, 64, 2}}, Placement{4099, 17});
}

// The noise seeds 11 to 14 are not used by libtiff_cases, so the two encoders get different noise
// pages.
void pbmtog3_cases(DataSet &data) {
    const Bitmap letter = text_page(data.netpbm(), 1728, 1100, false, 2);
    const Bitmap letterWide = text_page(data.netpbm(), 2048, 300, true, 3);
    const Bitmap noise = noise_page(1728, 150, 11);
    const Bitmap noiseOdd = noise_page(1729, 200, 12);
    const Bitmap noise13 = noise_page(13, 60, 13);
    const Bitmap noise1 = noise_page(1, 30, 14);
    const Bitmap runs = long_runs_page(5200, 40);

    data.pbmtog3_case("pbmtog3-letter-1728", letter, "");
    data.pbmtog3_case("pbmtog3-noise-1729", noiseOdd, "");
    data.pbmtog3_case("pbmtog3-noise-13-align8", noise13, "-align8");
    data.pbmtog3_case("pbmtog3-letter-2048-align16", letterWide, "-align16");
    data.pbmtog3_case("pbmtog3-reversebits-fill2", noise, "-reversebits", 2);
    data.pbmtog3_case("pbmtog3-long-runs-5200", runs, "");
    data.pbmtog3_case("pbmtog3-width-1", noise1, "");
    // Same page and options as the first case, so only the surrounding filler differs.
    data.pbmtog3_case("pbmtog3-embedded-letter", letter, "", 1, Placement{517, 64});
}

// Rows that end in black: a black right margin down the top half, a frame,
// bars to the right edge, text; then rows that end in white.
const char *const kRowsEndingInBlack = R"(%!
/H 700 196 div 72 mul def /W 1728 204 div 72 mul def
0 setgray
W 30 sub H 2 div 30 H 2 div rectfill
2 setlinewidth 8 8 W 16 sub H 16 sub rectstroke
0 H 0.3 mul W 10 rectfill
W 0.5 mul H 0.7 mul W 0.5 mul 6 rectfill
/Helvetica-Bold findfont 28 scalefont setfont
30 H 0.8 mul moveto (Rows that end in black) show
30 H 0.55 mul moveto (a frame, bars and margins) show
30 40 moveto (0123456789 ABC xyz) show
showpage
)";

Bitmap with_white_rows(const Bitmap &page, uint32_t height) {
    Bitmap out(page.width, std::max(height, page.height));
    std::copy(page.bits.begin(), page.bits.end(), out.bits.begin());
    return out;
}

void peer_cases(DataSet &data) {
    Netpbm &tools = data.netpbm();
    const uint32_t width = 1728, height = 700;
    const Bitmap page = tools.render_postscript(kRowsEndingInBlack, width, height);
    const std::vector<uint8_t> gsStream = tools.ghostscript(kRowsEndingInBlack, width, height, "faxg3");
    data.peer_case("ghostscript-faxg3", "ghostscript", wrap_g3_stream(gsStream, width, height, 1), page);
    data.peer_case("ghostscript-tiffg3", "ghostscript", tools.ghostscript(kRowsEndingInBlack, width, height, "tiffg3"),
                   page);
    data.peer_case("efix-fax", "efix", wrap_g3_stream(tools.coded_by(page, "efix -i pbm -o fax {in} > {out} 2>/dev/null"), width, height, 1),
                   page);
    data.peer_case("efix-tiffg3", "efix", tools.coded_by(page, "efix -i pbm -o tiffg3 {in} > {out} 2>/dev/null"), page);
    data.peer_case("pbmtog3-framed", "pbmtog3", wrap_g3_stream(tools.pbmtog3(page, ""), width, height, 1), page);
    data.peer_case("tiffcp-g3-1d", "libtiff",
                   tools.coded_by(page, "pamtotiff -none -miniswhite {in} > {in}.tif && tiffcp -c g3:1d {in}.tif {out}"), page);
    // fax2tiff takes the stream's closing EOLs for white rows of the page.
    const std::vector<uint8_t> byFax2tiff =
        tools.coded_by(page, "pbm2g3 {in} > {in}.g3 && fax2tiff -M -5 -o {out} {in}.g3 2>/dev/null");
    data.peer_case("fax2tiff-1d", "libtiff", byFax2tiff, with_white_rows(page, libtiff_decode(byFax2tiff).at(0).height));
    // mgetty's pbm2g3 writes a zero-length white code after each row that ends in black.
    data.peer_case("pbm2g3-onestrip", "pbm2g3",
                   wrap_g3_stream(tools.coded_by(page, "pbm2g3 {in} > {out}"), width, height, 1), page);
    data.peer_case("pbm2g3-aligned-rps64", "pbm2g3",
                   wrap_g3_strips(split_aligned_rows(tools.coded_by(page, "pbm2g3 -a {in} > {out}"), height, 64),
                                  width, height, 64, 1),
                   page);
    data.peer_case("pbm2g3-aligned-rps1", "pbm2g3",
                   wrap_g3_strips(split_aligned_rows(tools.coded_by(page, "pbm2g3 -a {in} > {out}"), height, 1),
                                  width, height, 1, 1),
                   page);
}

// ---------------------------------------------------------------- damage

uint16_t get16(const std::vector<uint8_t> &b, size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }
uint32_t get32(const std::vector<uint8_t> &b, size_t at) { return get16(b, at) | static_cast<uint32_t>(get16(b, at + 2)) << 16; }
void set32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

// The one strip of a little-endian TIFF's first page, and where its
// StripOffsets and StripByteCounts entries (LONG, count 1) keep their values.
struct OneStrip {
    size_t offsetValue = 0;
    size_t countValue = 0;
    uint32_t offset = 0;
    uint32_t count = 0;
};

OneStrip one_strip(const std::vector<uint8_t> &tiff) {
    OneStrip s;
    const size_t dir = get32(tiff, 4);
    for (uint16_t i = 0, n = get16(tiff, dir); i < n; ++i) {
        const size_t e = dir + 2 + 12 * i;
        const uint16_t tag = get16(tiff, e), type = get16(tiff, e + 2);
        if (tag != 273 && tag != 279) continue;
        if (type != 4 || get32(tiff, e + 4) != 1) throw std::runtime_error("the strip is not one LONG entry");
        (tag == 273 ? s.offsetValue : s.countValue) = e + 8;
        (tag == 273 ? s.offset : s.count) = get32(tiff, e + 8);
    }
    if (!s.offsetValue || !s.countValue) throw std::runtime_error("no strip entries");
    return s;
}

std::vector<uint8_t> strip_of(const std::vector<uint8_t> &tiff) {
    OneStrip s = one_strip(tiff);
    return std::vector<uint8_t>(tiff.begin() + s.offset, tiff.begin() + s.offset + s.count);
}

// The page with its strip replaced: the new one goes at the end of the file,
// so that a strip cut short ends where the file does.
std::vector<uint8_t> with_strip(std::vector<uint8_t> tiff, const std::vector<uint8_t> &strip) {
    OneStrip s = one_strip(tiff);
    set32(tiff, s.offsetValue, static_cast<uint32_t>(tiff.size()));
    set32(tiff, s.countValue, static_cast<uint32_t>(strip.size()));
    tiff.insert(tiff.end(), strip.begin(), strip.end());
    return tiff;
}

std::vector<uint8_t> with_bits_inserted(const std::vector<uint8_t> &bytes, size_t at, const std::string &code) {
    std::vector<bool> bits;
    for (size_t i = 0; i < 8 * bytes.size(); ++i) bits.push_back(bytes[i / 8] & (0x80 >> (i % 8)));
    for (size_t i = 0; i < code.size(); ++i) bits.insert(bits.begin() + static_cast<std::ptrdiff_t>(at + i), code[i] == '1');
    std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return out;
}

// The row libtiff first complains about while it decodes the page ("... at
// line N ..."); throws when it does not complain.
std::vector<std::string> *complaints = nullptr;
void note_complaint(const char *, const char *format, va_list args) {
    char text[512];
    vsnprintf(text, sizeof text, format, args);
    if (complaints) complaints->push_back(text);
}

uint32_t libtiff_first_complaint(const std::vector<uint8_t> &tiff) {
    std::vector<std::string> said;
    complaints = &said;
    TIFFErrorHandler oldError = TIFFSetErrorHandler(note_complaint);
    TIFFErrorHandler oldWarning = TIFFSetWarningHandler(note_complaint);
    {
        std::vector<uint8_t> bytes = tiff;
        LibtiffMemoryFile file(bytes, "r");
        uint32_t height = 0;
        TIFFGetField(file.tiff(), TIFFTAG_IMAGELENGTH, &height);
        std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(file.tiff())));
        for (uint32_t y = 0; y < height; ++y) TIFFReadScanline(file.tiff(), row.data(), y, 0);
    }
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
    complaints = nullptr;
    for (const std::string &text : said) {
        size_t at = text.find(" line ");
        if (at != std::string::npos) return static_cast<uint32_t>(std::stoul(text.substr(at + 6)));
    }
    throw std::runtime_error("libtiff finds no damage");
}

// A letter page in one strip, damaged four ways.
void damaged_cases(DataSet &data) {
    const Bitmap letter = text_page(data.netpbm(), 1728, 1100, false, 2);
    const std::vector<uint8_t> tiff = libtiff_g3({{&letter, letter.height}});
    const std::vector<uint8_t> strip = strip_of(tiff);
    // Each row follows its EOL: rowStart[r] is the bit row r's codes begin at.
    const std::vector<size_t> rowStart = eol_ends(strip);
    if (rowStart.size() != letter.height) throw std::runtime_error("libtiff's rows are not one EOL each");

    std::vector<uint8_t> overwritten = strip;
    const size_t at = overwritten.size() * 2 / 5;
    const std::vector<uint8_t> noise = filler(400, 400);
    std::copy(noise.begin(), noise.end(), overwritten.begin() + static_cast<std::ptrdiff_t>(at));
    const std::vector<uint8_t> overwrittenPage = with_strip(tiff, overwritten);
    const uint32_t complained = libtiff_first_complaint(overwrittenPage);
    data.damaged_case("damaged-400-bytes-overwritten", overwrittenPage, letter, complained, complained, -1);

    // Cut inside row 660's codes: it and every row after it lack their data.
    const uint32_t cutRow = 660;
    std::vector<uint8_t> cut(strip.begin(),
                             strip.begin() + static_cast<std::ptrdiff_t>((rowStart[cutRow] + rowStart[cutRow + 1]) / 16));
    data.damaged_case("damaged-strip-cut", with_strip(tiff, cut), letter, cutRow, cutRow, letter.height - 1);

    // A 1 among the eleven 0 bits of row 500's EOL: row 500 starts without
    // one, and the damage shows there or, where its bits happen to add up,
    // in the row after.
    const uint32_t flipRow = 500;
    std::vector<uint8_t> flipped = strip;
    const size_t bit = rowStart[flipRow] - 12 + 5;
    flipped[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
    data.damaged_case("damaged-eol-bit-flipped", with_strip(tiff, flipped), letter, flipRow, flipRow + 1, -1);

    // White 7 after row 300's runs: it opens the next row, which the EOL
    // then ends short; the rows after lag by one and add up.
    const uint32_t extraRow = 300;
    data.damaged_case("damaged-extra-run",
                      with_strip(tiff, with_bits_inserted(strip, rowStart[extraRow + 1] - 12, "1111")), letter,
                      extraRow + 1, extraRow + 1, extraRow + 1);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    try {
        fs::path dir(argv[1]);
        std::error_code ignored;
        fs::remove(dir / "manifest.txt", ignored);
        DataSet data(dir);
        libtiff_cases(data);
        pbmtog3_cases(data);
        peer_cases(data);
        damaged_cases(data);
        data.write_manifests();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make_interop_data: %s\n", e.what());
        return 1;
    }
    return 0;
}
