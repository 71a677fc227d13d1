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
// The manifests are written last, so a run that fails leaves none behind.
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

void write_file(const fs::path &p, const std::vector<uint8_t> &bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

// The filler around a file depends on its name only.
uint32_t name_seed(const std::string &name) {
    uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}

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
        if (decoded.size() != pages.size()) throw std::runtime_error(name + ": libtiff lost pages");
        for (size_t i = 0; i < pages.size(); ++i)
            if (!(decoded[i] == *pages[i].image)) throw std::runtime_error(name + ": libtiff does not round-trip");
        std::vector<uint32_t> rowsPerStrip;
        for (const G3Page &p : pages) rowsPerStrip.push_back(p.rowsPerStrip < p.image->height ? p.rowsPerStrip
                                                                                               : p.image->height);
        add(name, "libtiff", tiff, decoded, rowsPerStrip, at);
    }

    // One page coded by pbmtog3, in a TIFF container of one strip; the PBM
    // it was made from is what the module must give.
    void pbmtog3_case(const std::string &name, const Bitmap &image, const std::string &options,
                      uint16_t fillOrder = 1, Placement at = {}) {
        std::vector<uint8_t> stream = netpbm_.pbmtog3(image, options);
        std::vector<uint8_t> tiff = wrap_g3_stream(stream, image.width, image.height, fillOrder);
        // libtiff reads the stream as netpbm meant it, or the stream is no reference.
        std::vector<Bitmap> byLibtiff = libtiff_decode(tiff);
        if (byLibtiff.size() != 1 || !(byLibtiff[0] == image))
            throw std::runtime_error(name + ": libtiff and netpbm disagree");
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

    Netpbm &netpbm() { return netpbm_; }

    void write_manifests() {
        write_manifest("manifest.txt", manifest_);
        write_manifest("peers.txt", peers_);
    }

private:
    void write_manifest(const std::string &name, const std::ostringstream &lines) {
        fs::path tmp = dir_ / (name + ".partial");
        std::ofstream out(tmp);
        out << "# fax-file source offset expected-pbm pages {width height rows-per-strip}...\n" << lines.str();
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
};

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
    data.libtiff_case("libtiff-long-runs-5200", {{&runs, runs.height}, {&runs, 7, 2}});
    data.libtiff_case("libtiff-odd-widths",
                      {{&noise1, 7}, {&noise13, 64, 2}, {&letterOdd, 64}, {&noiseOdd, 1, 2}, {&noise3001, 13}});
    const std::vector<G3Page> mixed = {
        {&letterShort, 64}, {&noiseWide, 7, 2}, {&noiseOdd, 1}, {&runs, 64}};
    data.libtiff_case("libtiff-pages-mixed", mixed);
    G3Page blackIsZero{&noise, 64};
    blackIsZero.photometric = 1;
    G3Page fillBits{&noiseWide, 7, 2};
    fillBits.group3Options = 4;
    G3Page withRtc{&letterShort, 100};
    withRtc.rtc = true;
    data.libtiff_case("libtiff-photometric1-fillbits-rtc", {blackIsZero, fillBits, withRtc});
    data.libtiff_case("libtiff-embedded-pages", mixed, Placement{999, 300});
    data.libtiff_case("libtiff-embedded-letter", {{&letter, 64, 2}}, Placement{4099, 17});
}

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

void peer_cases(DataSet &data) {
    Netpbm &tools = data.netpbm();
    const uint32_t width = 1728, height = 700;
    const Bitmap page = tools.render_postscript(kRowsEndingInBlack, width, height);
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
        data.write_manifests();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make_interop_data: %s\n", e.what());
        return 1;
    }
    return 0;
}
