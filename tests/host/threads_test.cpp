// Several images on several threads at once: each thread's rows are those
// the image gives on one thread, and each thread's failures and messages are
// its own. Run under ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fault_host.h"
#include "tests/support/fixture_files.h"
#include "tests/support/module_api.h"

namespace {

using namespace faxtest;
using Bytes = std::vector<uint8_t>;

const FaxModule &M = fax_module();
constexpr int kThreads = 6;
constexpr int kRounds = 20;

// A one-page file of its own for each thread: width and rows from the seed.
SparseFile file_for(uint32_t seed) {
    std::mt19937 rng(seed);
    const int width = 100 + 37 * static_cast<int>(seed);
    FaxFileBuilder b;
    b.page().size(static_cast<uint32_t>(width), 48).add(short_tag(259, 3)).add(short_tag(278, 16)).strips = {
        random_coded_rows(rng, width, 16), random_coded_rows(rng, width, 16), random_coded_rows(rng, width, 16)};
    return SparseFile{{{0, b.bytes()}}};
}

// Every row of the page, or an empty result when a call failed.
Bytes all_rows(const SparseFile &file) {
    FaultHost host(file);
    FaxHandle image = 0;
    if (M.init_image(host.file_spec(), &image, host.open_file(), 0, 0, FaultHost::procs()) != RC_OK) return {};
    TiffHeader t{};
    M.get_tiff_header(image, &t);
    const uint32_t rowBytes = (t.width + 31) / 32 * 4;
    Bytes rows(size_t(rowBytes) * t.height);
    const bool ok = M.read_rows(image, rows.data(), t.height, rowBytes, 0, nullptr) == RC_OK;
    M.close_image(image);
    return ok ? rows : Bytes{};
}

TEST(Threads, ImagesOnSeveralThreadsGiveTheirOwnRowsAndMessages) {
    std::vector<SparseFile> files;
    std::vector<Bytes> expected;
    for (int i = 0; i < kThreads; ++i) {
        files.push_back(file_for(static_cast<uint32_t>(i)));
        expected.push_back(all_rows(files.back()));
        ASSERT_FALSE(expected.back().empty());
    }
    std::atomic<int> wrongRows{0}, wrongMessages{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < kRounds; ++round) {
                if (all_rows(files[static_cast<size_t>(i)]) != expected[static_cast<size_t>(i)]) ++wrongRows;
                // Each thread fails its own way and reads its own message.
                const bool badHandle = i % 2 == 0;
                if (badHandle) {
                    M.set_page(0, 0);
                } else {
                    SparseFile notFax{{{0, Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}}}};
                    FaultHost host(notFax);
                    FaxHandle image = 0;
                    M.init_image(host.file_spec(), &image, host.open_file(), 0, 0, FaultHost::procs());
                }
                std::this_thread::yield();
                const std::string message = fax_last_message();
                const char *own = badHandle ? "Invalid image handle." : "Invalid FAX Header Info (Byte Order).";
                if (message != own) ++wrongMessages;
            }
        });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(wrongRows.load(), 0);
    EXPECT_EQ(wrongMessages.load(), 0);
}

}  // namespace
