// The module alone on fax pages, the same program on both targets, so that
// the 32-bit fax.dll under Wine can be timed against the Linux library
// (bench/wine-ratio). Prints milliseconds per page and the sum.
//
//   decode_timing [--iterations N] FILE.fax...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/module_pages.h"

namespace {
// Each page is timed for at least this long.
constexpr double kLeastSeconds = 0.02;
}  // namespace

int main(int argc, char **argv) {
    try {
        int iterations = 20;
        std::vector<std::string> files;
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            if (a == "--iterations" && i + 1 < argc) iterations = std::max(1, std::atoi(argv[++i]));
            else files.push_back(a);
        }
        if (files.empty()) throw std::runtime_error("usage: decode_timing [--iterations N] FILE.fax...");
        double total = 0;
        for (const std::string &file : files) {
            bench::FaxPage page = bench::load_fax_page(file);
            bench::Bytes dib(static_cast<size_t>(bench::dib_stride(page)) * page.height);
            // The first pass warms the caches and tells how many more make
            // a timing long enough for the clock: a sparse page takes 20 us.
            auto warm = std::chrono::steady_clock::now();
            bench::module_read_page(page, dib);
            std::chrono::duration<double> once = std::chrono::steady_clock::now() - warm;
            const int runs = std::max(iterations, static_cast<int>(kLeastSeconds / std::max(once.count(), 1e-6)));
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < runs; ++i) bench::module_read_page(page, dib);
            std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            double ms = took.count() * 1000 / runs;
            total += ms;
            std::printf("%-60s %9.4f ms\n", file.c_str(), ms);
        }
        std::printf("%-60s %9.4f ms\n", "total", total);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "decode_timing: %s\n", e.what());
        return 1;
    }
}
