// Fuzz target: faxread's page source and writers. The input is a fax file.
// Its first pages are decoded as convert decodes them, compared with
// libtiff's decoding as check --verify does, their stored strips read as
// raw does, and written, as they are and with square pixels, in every
// format the build writes, into memory. Where a sanitizer's allocator
// reports each block, the most heap the input holds at once must stay
// within a job's budget.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "io/errors.h"
#include "io/module_loader.h"
#include "source/page_source.h"
#include "writers/square.h"
#include "writers/writers.h"

#if defined(__SANITIZE_ADDRESS__)
#define FAXREAD_FUZZ_COUNTS_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FAXREAD_FUZZ_COUNTS_HEAP 1
#endif
#endif

#if defined(FAXREAD_FUZZ_COUNTS_HEAP)
// The sanitizers' allocator interface (sanitizer/allocator_interface.h,
// which not every compiler ships).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                              void (*free_hook)(const volatile void *));
size_t __sanitizer_get_allocated_size(const volatile void *p);
int __sanitizer_get_ownership(const volatile void *p);
}
#endif

namespace fs = std::filesystem;

namespace {

// Pages past these are left undecoded: they would slow every run without
// reaching other code. The caps hold for the squared page too. Rows are
// capped apart from bytes: a page 0 pixels wide has rows of no bytes, yet
// each costs the writers a call, and squared it can have 2^32 of them.
constexpr uint32_t kPagesTaken = 3;
constexpr uint64_t kLargestRowBytes = uint64_t(1) << 20;
constexpr uint64_t kLargestRowCount = uint64_t(1) << 17;
// The bound faxread keeps for a job, above what was held before the input.
constexpr int64_t kHeapBudget = int64_t(64) << 20;
// An output larger than this fails to write, as on a full disk.
constexpr size_t kOutputBytes = size_t(8) << 20;

[[noreturn]] void finding(const std::string &what) {
    std::fprintf(stderr, "faxread_pages: %s\n", what.c_str());
    std::abort();
}

#if defined(FAXREAD_FUZZ_COUNTS_HEAP)
std::atomic<int64_t> gLiveBytes{0}, gPeakBytes{0};

void count_malloc(const volatile void *, size_t size) {
    int64_t now = gLiveBytes += int64_t(size);
    int64_t peak = gPeakBytes.load();
    while (now > peak && !gPeakBytes.compare_exchange_weak(peak, now)) {
    }
}

void count_free(const volatile void *p) {
    if (p && __sanitizer_get_ownership(p)) gLiveBytes -= int64_t(__sanitizer_get_allocated_size(p));
}

// The most heap held at once while the object lives, above what it found.
class HeapWatch {
public:
    HeapWatch() : start_(gLiveBytes.load()) { gPeakBytes = start_; }
    int64_t peak_above_start() const { return gPeakBytes.load() - start_; }

private:
    int64_t start_;
};
#else
class HeapWatch {
public:
    int64_t peak_above_start() const { return 0; }
};
#endif

// The input file, and the Windows build's outputs, in a folder of the
// target's own, removed at exit.
class TempFolder {
public:
    TempFolder() {
        std::random_device seed;
        path_ = fs::temp_directory_path() / ("faxread-fuzz-" + std::to_string(seed()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    std::string file(const char *name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// What every input shares, made by the first.
struct Setup {
    Setup() {
        std::string why;
        api = fax_api(&why);
        if (!api) finding("no module: " + why);
#if defined(FAXREAD_FUZZ_COUNTS_HEAP)
        __sanitizer_install_malloc_and_free_hooks(count_malloc, count_free);
#endif
    }
    TempFolder folder;
    const FaxApi *api = nullptr;
    std::vector<char> outputBuffer = std::vector<char>(kOutputBytes);
};

Setup &setup() {
    static Setup s;
    return s;
}

// An output as a writer sees one: an open stdio file. In memory where the C
// library makes one; the Windows build has none, and writes a file of the
// target's folder.
class Output {
public:
#if defined(_WIN32)
    Output() : path_(setup().folder.file("output")), file_(std::fopen(path_.c_str(), "w+b")) {
        if (!file_) finding("cannot create " + path_);
    }
    ~Output() {
        std::fclose(file_);
        std::remove(path_.c_str());
    }
#else
    Output() : file_(fmemopen(setup().outputBuffer.data(), kOutputBytes, "w+b")) {
        if (!file_) finding("fmemopen failed");
    }
    ~Output() { std::fclose(file_); }
#endif
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    std::FILE *file() const { return file_; }
    long bytes() const {
        std::fflush(file_);
        std::fseek(file_, 0, SEEK_END);
        return std::ftell(file_);
    }

private:
#if defined(_WIN32)
    std::string path_;
#endif
    std::FILE *file_;
};

// The one place the writers are used: the page, decoded anew for each, as a
// one-page file of each format. A write that fails (a full output) is a
// message, no finding.
void write_in_every_format(PageSource &source, uint32_t page, bool square) {
    for (Format f : {Format::Png, Format::Pbm, Format::Bmp, Format::Tiff, Format::Pdf}) {
        Output out;
        std::vector<std::string> warnings;
        try {
            PageRows rows = source.decode(page, nullptr, &warnings);
            if (square) rows = square_pixels(std::move(rows), "page");
            std::unique_ptr<PageWriter> writer = open_writer(f, out.file(), "output", 1);
            writer->add(rows);
            writer->finish();
        } catch (const FaxError &) {
            continue;
        }
        if (out.bytes() <= 0) finding(std::string(format_name(f)) + " output of a written page is empty");
    }
}

uint64_t rows_handed_out(PageRows rows) {
    uint64_t n = 0;
    while (rows.next()) n += rows.band().count;
    return n;
}

void take_page(PageSource &source, uint32_t page) {
    const PageFacts facts = source.facts(page);
    source.coding(page);
    source.metadata(page);
    try {
        source.raw_strips(page, [](const uint8_t *, size_t) {});
    } catch (const FaxError &) {
    }
    const uint64_t bytes = uint64_t(dib_stride(facts.width)) * facts.height;
    if (bytes > kLargestRowBytes || facts.height > kLargestRowCount) return;
    std::vector<std::string> warnings;
    if (rows_handed_out(source.decode(page, nullptr, &warnings)) != facts.height)
        finding("a decoded page hands out other than its height in rows");
    {
        PageRows decoded = source.decode(page, nullptr, &warnings);
        source.verify_against_libtiff(page, decoded);
    }
    write_in_every_format(source, page, false);
    const uint32_t factor = square_factor(facts);
    if (factor > 1 && bytes * factor <= kLargestRowBytes && uint64_t(facts.height) * factor <= kLargestRowCount)
        write_in_every_format(source, page, true);
}

void take_file(const FaxApi &api, const std::string &path) {
    PageSource source(api, path, "input", SourceOptions{false, true});
    for (uint32_t page = 0; page < std::min(source.page_count(), kPagesTaken); ++page) {
        try {
            take_page(source, page);
        } catch (const FaxError &) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Setup &s = setup();
    const std::string path = s.folder.file("input.fax");
    {
        std::ofstream in(path, std::ios::binary | std::ios::trunc);
        in.write(reinterpret_cast<const char *>(data), std::streamsize(size));
        if (!in) finding("cannot write " + path);
    }
    HeapWatch watch;
    try {
        take_file(*s.api, path);
    } catch (const FaxError &) {
    }
    if (watch.peak_above_start() > kHeapBudget)
        finding("the input held " + std::to_string(watch.peak_above_start() >> 20) + " MiB of heap at once");
    return 0;
}
