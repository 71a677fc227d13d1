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

#include "Fax/Fax.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Page {
    std::string name;
    Bytes fax;   // as the module reads it
    Bytes tiff;  // the same bytes with TIFF's byte-order mark
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t strips = 0;
};

// ---- the module, over a host file in memory that logs nothing

struct MemoryFile {
    const Bytes *bytes;
    uint32_t position;
};

int32_t FAX_CDECL file_open(FaxValue, int32_t, FaxValue *) { return 0; }
void FAX_CDECL file_close(FaxValue) {}
int32_t FAX_CDECL file_read(FaxValue f, void *dest, uint32_t count) {
    MemoryFile &m = *reinterpret_cast<MemoryFile *>(f);
    size_t size = m.bytes->size();
    uint32_t n = m.position < size ? static_cast<uint32_t>(std::min<size_t>(count, size - m.position)) : 0;
    std::memcpy(dest, m.bytes->data() + m.position, n);
    m.position += n;
    return static_cast<int32_t>(n);
}
uint32_t FAX_CDECL file_seek(FaxValue f, uint32_t offset, int32_t origin) {
    MemoryFile &m = *reinterpret_cast<MemoryFile *>(f);
    m.position = origin == 0 ? offset : m.position + offset;
    return m.position;
}
const IoProcs kMemoryProcs = {file_open, file_close, file_read, nullptr, file_seek};

// The page bottom-up into a DIB, as a host takes it.
__attribute__((noinline)) void module_read_page(const Page &page, Bytes &dib) {
    MemoryFile file{&page.fax, 0};
    FaxHandle image = 0;
    uint32_t stride = (page.width + 31) / 32 * 4;
    if (VXDLinit_image(0, &image, reinterpret_cast<FaxValue>(&file), 0, 0, &kMemoryProcs) != RC_OK ||
        VXDLread_rows(image, dib.data(), page.height, stride, 0, nullptr) != RC_OK)
        throw std::runtime_error(page.name + ": the module cannot read the page");
    VXDLclose_image(image);
}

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
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot read");
    Page page;
    page.name = path;
    page.fax.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (page.fax.size() < 8 || page.fax[0] != 'F' || page.fax[1] != 'F') throw std::runtime_error(path + ": not a fax file");
    page.tiff = page.fax;
    page.tiff[0] = page.tiff[1] = 'I';
    TiffMemory m{&page.tiff, 0};
    TIFF *tif = open_tiff(m);
    if (!tif) throw std::runtime_error(path + ": libtiff cannot open it");
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.height);
    page.strips = TIFFNumberOfStrips(tif);
    uint16_t compression = 0;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFClose(tif);
    if (compression != COMPRESSION_CCITTFAX3) throw std::runtime_error(path + ": not coded by Group 3");
    return page;
}

uint32_t dib_stride(const Page &p) { return (p.width + 31) / 32 * 4; }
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
    std::printf("%-40s %6s %12s %12s %7s\n", "page", "strips", "module p/s", "libtiff p/s", "ratio");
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
        std::printf("%-40s %6u %12.0f %12.0f %7.2f\n", page.name.c_str(), page.strips, 1 / m, 1 / t, t / m);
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
