// The module's decoder against libtiff's on the same G3 pages: a text page
// of 64-row strips and of one strip, and a page of noise, each decoded
// whole from memory, the file opened and closed once per page. items_per_second
// counts rows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "Fax/Fax.h"
#include "tests/interop/sample_pages.h"
#include "tests/support/memory_host.h"

namespace {

using namespace interop;

struct BenchPage {
    std::string name;
    uint32_t width;
    uint32_t height;
    std::vector<uint8_t> tiff;  // libtiff coded, little-endian
    std::vector<uint8_t> fax;   // the same bytes as a fax file
};

BenchPage make_page(const std::string &name, const Bitmap &image, uint32_t rowsPerStrip) {
    BenchPage page{name, image.width, image.height, libtiff_g3({{&image, rowsPerStrip}}), {}};
    page.fax = embed_as_fax(page.tiff);
    return page;
}

const std::vector<BenchPage> &pages() {
    static const std::vector<BenchPage> all = [] {
        Netpbm netpbm;
        Bitmap letter = text_page(netpbm, 1728, 2200, false, 2);
        Bitmap noise = noise_page(1728, 2200, 7);
        return std::vector<BenchPage>{make_page("letter/rps64", letter, 64),
                                      make_page("letter/one-strip", letter, letter.height),
                                      make_page("noise/rps64", noise, 64)};
    }();
    return all;
}

void count_pixels(benchmark::State &state, const BenchPage &page) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * page.height);
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(page.width) * page.height,
                                                    benchmark::Counter::kIsIterationInvariantRate);
    state.counters["coded_bytes"] = static_cast<double>(page.tiff.size());
}

// Through the entry points, as a host reads a page into its DIB.
void module_decode(benchmark::State &state, const BenchPage *page) {
    MemoryHost host(page->fax);
    const uint32_t stride = (page->width + 31) / 32 * 4;
    std::vector<uint8_t> dib(static_cast<size_t>(stride) * page->height);
    for (auto _ : state) {
        host.calls.clear();
        FaxHandle image = 0;
        if (VXDLinit_image(host.file_spec(), &image, host.open_file(), 0, 0, MemoryHost::procs()) != RC_OK ||
            VXDLread_rows(image, dib.data(), page->height, stride, 0, nullptr) != RC_OK) {
            state.SkipWithError("the module failed");
            break;
        }
        VXDLclose_image(image);
        benchmark::DoNotOptimize(dib.data());
        benchmark::ClobberMemory();
    }
    count_pixels(state, *page);
}

void libtiff_scanlines(benchmark::State &state, const BenchPage *page) {
    std::vector<uint8_t> bytes = page->tiff;
    std::vector<uint8_t> rows(static_cast<size_t>((page->width + 7) / 8) * page->height);
    for (auto _ : state) {
        LibtiffMemoryFile file(bytes, "r");
        uint8_t *row = rows.data();
        for (uint32_t y = 0; y < page->height; ++y, row += (page->width + 7) / 8)
            if (TIFFReadScanline(file.tiff(), row, y, 0) != 1) {
                state.SkipWithError("libtiff failed");
                break;
            }
        benchmark::DoNotOptimize(rows.data());
        benchmark::ClobberMemory();
    }
    count_pixels(state, *page);
}

void libtiff_strips(benchmark::State &state, const BenchPage *page) {
    std::vector<uint8_t> bytes = page->tiff;
    std::vector<uint8_t> rows(static_cast<size_t>((page->width + 7) / 8) * page->height);
    for (auto _ : state) {
        LibtiffMemoryFile file(bytes, "r");
        TIFF *tif = file.tiff();
        uint8_t *out = rows.data();
        for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
            tmsize_t got = TIFFReadEncodedStrip(tif, s, out, -1);
            if (got < 0) {
                state.SkipWithError("libtiff failed");
                break;
            }
            out += got;
        }
        benchmark::DoNotOptimize(rows.data());
        benchmark::ClobberMemory();
    }
    count_pixels(state, *page);
}

// Timing a decoder that gets the page wrong would say nothing: the module's
// rows (1 = white) must be libtiff's inverted, in the first `width` bits.
void check_same_pixels(const BenchPage &page) {
    MemoryHost host(page.fax);
    const uint32_t stride = (page.width + 31) / 32 * 4;
    std::vector<uint8_t> dib(static_cast<size_t>(stride) * page.height);
    FaxHandle image = 0;
    if (VXDLinit_image(host.file_spec(), &image, host.open_file(), 0, 0, MemoryHost::procs()) != RC_OK)
        throw std::runtime_error(page.name + ": the module cannot open the page");
    int32_t status = VXDLread_rows(image, dib.data(), page.height, stride, 0, nullptr);
    VXDLclose_image(image);
    const Bitmap expected = libtiff_decode(page.tiff).at(0);
    for (uint32_t y = 0; status == RC_OK && y < page.height; ++y) {
        const uint8_t *row = dib.data() + static_cast<size_t>(page.height - 1 - y) * stride;
        for (uint32_t x = 0; x < page.width; ++x)
            if (((row[x / 8] >> (7 - x % 8)) & 1) == expected.black(x, y))
                throw std::runtime_error(page.name + ": the module and libtiff disagree at row " + std::to_string(y));
    }
    if (status != RC_OK) throw std::runtime_error(page.name + ": the module cannot read the page");
}

void register_all() {
    for (const BenchPage &page : pages()) {
        check_same_pixels(page);
        benchmark::RegisterBenchmark(("module/" + page.name).c_str(), module_decode, &page)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("libtiff_scanline/" + page.name).c_str(), libtiff_scanlines, &page)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("libtiff_strip/" + page.name).c_str(), libtiff_strips, &page)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char **argv) {
    try {
        register_all();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "decode_bench: %s\n", e.what());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
