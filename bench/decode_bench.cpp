// The module's decoder against libtiff's on the same fax pages, in one
// process: each page is read whole, by the module through its entry points
// over an in-memory host file, by libtiff strip by strip with
// TIFFReadEncodedStrip over the same bytes. The pixels are compared first;
// then the two contenders take turns, run by run, so that a change of load
// on the machine strikes both alike. Prints pages per second and the ratio.
//
//   decode_bench [--runs R] [--iterations N] [--only module|libtiff] FILE.fax...
//
// --only decodes with one contender, once per iteration, with no timing and
// no comparison: for callgrind (bench/callgrind).
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/module_pages.h"

namespace {

using Bytes = bench::Bytes;

using bench::dib_stride;
using bench::module_read_page;

// A fax page and the same bytes as a TIFF, with TIFF's byte-order mark.
struct Page : bench::FaxPage {
    Bytes tiff;
};

// ---- libtiff, over the same bytes in memory

struct TiffMemory {
    const Bytes *bytes;
    uint64_t position;
};

tmsize_t tiff_read(thandle_t h, void *dest, tmsize_t n) {
    TiffMemory &m = *static_cast<TiffMemory *>(h);
    uint64_t size = m.bytes->size();
    uint64_t count = m.position < size ? std::min<uint64_t>(static_cast<uint64_t>(n), size - m.position) : 0;
    std::memcpy(dest, m.bytes->data() + m.position, count);
    m.position += count;
    return static_cast<tmsize_t>(count);
}
tmsize_t tiff_write(thandle_t, void *, tmsize_t) { return -1; }
toff_t tiff_seek(thandle_t h, toff_t offset, int whence) {
    TiffMemory &m = *static_cast<TiffMemory *>(h);
    m.position = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m.position + offset : m.bytes->size() + offset;
    return m.position;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffMemory *>(h)->bytes->size(); }
int tiff_map(thandle_t h, void **base, toff_t *size) {
    TiffMemory &m = *static_cast<TiffMemory *>(h);
    *base = const_cast<uint8_t *>(m.bytes->data());
    *size = m.bytes->size();
    return 1;
}
void tiff_unmap(thandle_t, void *, toff_t) {}

TIFF *open_tiff(TiffMemory &m) {
    return TIFFClientOpen("page", "rm", &m, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                          tiff_unmap);
}

// The page top-down, one bit per pixel, 1 for black.
__attribute__((noinline)) void libtiff_read_page(const Page &page, Bytes &rows) {
    TiffMemory m{&page.tiff, 0};
    TIFF *tif = open_tiff(m);
    if (!tif) throw std::runtime_error(page.name + ": libtiff cannot open the page");
    uint8_t *out = rows.data();
    tmsize_t left = static_cast<tmsize_t>(rows.size());
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
        tmsize_t got = TIFFReadEncodedStrip(tif, s, out, left);
        if (got < 0) {
            TIFFClose(tif);
            throw std::runtime_error(page.name + ": libtiff cannot decode strip " + std::to_string(s));
        }
        out += got;
        left -= got;
    }
    TIFFClose(tif);
}

// ---- pages

Page load_page(const std::string &path) {
    Page page;
    static_cast<bench::FaxPage &>(page) = bench::load_fax_page(path);
    page.tiff = page.bytes;
    page.tiff[0] = page.tiff[1] = 'I';
    TiffMemory m{&page.tiff, 0};
    TIFF *tif = open_tiff(m);
    if (!tif) throw std::runtime_error(path + ": libtiff cannot open it");
    uint16_t compression = 0;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFClose(tif);
    if (compression != COMPRESSION_CCITTFAX3) throw std::runtime_error(path + ": not coded by Group 3");
    return page;
}

uint32_t row_bytes(const Page &p) { return (p.width + 7) / 8; }

// Timing a decoder that gets the page wrong would say nothing: the module's
// rows (1 = white, bottom-up) must be libtiff's inverted.
void check_same_pixels(const Page &page, Bytes &dib, Bytes &rows) {
    module_read_page(page, dib);
    libtiff_read_page(page, rows);
    for (uint32_t y = 0; y < page.height; ++y) {
        const uint8_t *m = dib.data() + static_cast<size_t>(page.height - 1 - y) * dib_stride(page);
        const uint8_t *t = rows.data() + static_cast<size_t>(y) * row_bytes(page);
        for (uint32_t x = 0; x < page.width; ++x)
            if (((m[x / 8] >> (7 - x % 8)) & 1) == ((t[x / 8] >> (7 - x % 8)) & 1))
                throw std::runtime_error(page.name + ": the module and libtiff disagree at row " + std::to_string(y) +
                                         ", pixel " + std::to_string(x));
    }
}

template <typename Read>
double seconds_per_page(Read read, const Page &page, Bytes &out, int iterations) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) read(page, out);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count() / iterations;
}

// The file and the folder it is in: rps128/dense-text-fine.
std::string short_name(const std::string &path) {
    std::string s = path.size() > 4 && path.compare(path.size() - 4, 4, ".fax") == 0 ? path.substr(0, path.size() - 4) : path;
    size_t last = s.rfind('/');
    if (last == std::string::npos || last == 0) return s;
    size_t before = s.rfind('/', last - 1);
    return before == std::string::npos ? s : s.substr(before + 1);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Options {
    int runs = 15;
    int iterations = 0;  // 0: as many as take about 20 ms
    std::string only;
    std::vector<std::string> files;
};

Options parse(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--runs") o.runs = std::max(1, std::atoi(value().c_str()));
        else if (a == "--iterations") o.iterations = std::max(1, std::atoi(value().c_str()));
        else if (a == "--only") o.only = value();
        else if (a.rfind("--", 0) == 0) throw std::runtime_error("unknown option " + a);
        else o.files.push_back(a);
    }
    if (o.files.empty()) throw std::runtime_error("usage: decode_bench [--runs R] [--iterations N] [--only module|libtiff] FILE.fax...");
    if (!o.only.empty() && o.only != "module" && o.only != "libtiff") throw std::runtime_error("--only module or libtiff");
    return o;
}

int run(const Options &o) {
    std::printf("%-28s %6s %12s %12s %7s\n", "page", "strips", "module p/s", "libtiff p/s", "ratio");
    for (const std::string &file : o.files) {
        Page page = load_page(file);
        Bytes dib(static_cast<size_t>(dib_stride(page)) * page.height);
        Bytes rows(static_cast<size_t>(row_bytes(page)) * page.height);
        if (!o.only.empty()) {
            for (int i = 0; i < std::max(1, o.iterations); ++i) {
                if (o.only == "module") module_read_page(page, dib);
                else libtiff_read_page(page, rows);
            }
            continue;
        }
        check_same_pixels(page, dib, rows);
        int iterations = o.iterations;
        if (iterations == 0) {
            double once = seconds_per_page(libtiff_read_page, page, rows, 3);
            iterations = std::max(1, static_cast<int>(0.02 / once));
        }
        std::vector<double> module, libtiff;
        for (int r = 0; r < o.runs; ++r) {
            module.push_back(seconds_per_page(module_read_page, page, dib, iterations));
            libtiff.push_back(seconds_per_page(libtiff_read_page, page, rows, iterations));
        }
        double m = median(module), t = median(libtiff);
        std::printf("%-28s %6u %12.0f %12.0f %7.2f\n", short_name(page.name).c_str(), page.strips, 1 / m, 1 / t, t / m);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        TIFFSetWarningHandler(nullptr);
        return run(parse(argc, argv));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "decode_bench: %s\n", e.what());
        return 1;
    }
}
