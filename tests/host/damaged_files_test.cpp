// Damaged and hostile files: seeded mutations of a valid multi-page file,
// driven through every entry point a host uses. Whatever the bytes, each call
// returns, writes only where it may (canaries, and the sanitizers), and
// closing the image leaves no block or lock behind.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/support/drive.h"
#include "tests/support/fixture_files.h"

namespace {

using namespace faxtest;

std::vector<uint8_t> mutated(const std::vector<uint8_t> &base, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes = base;
    switch (rng() % 4) {
    case 0:  // a few bytes anywhere
        for (int n = 1 + static_cast<int>(rng() % 8); n > 0; --n) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        break;
    case 1: {  // a 32-bit value where counts, offsets and links lie
        size_t at = rng() % (bytes.size() - 4);
        uint32_t values[] = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x40000000u, static_cast<uint32_t>(rng()),
                             static_cast<uint32_t>(rng() % 65536), static_cast<uint32_t>(bytes.size())};
        uint32_t v = values[rng() % 8];
        std::memcpy(&bytes[at], &v, 4);
        break;
    }
    case 2:  // the file cut short
        bytes.resize(rng() % bytes.size());
        break;
    default:  // both
        bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        bytes.resize(bytes.size() - rng() % (bytes.size() / 2));
        break;
    }
    return bytes;
}

void expect_no_problems(const DriveReport &r) {
    for (const std::string &p : r.problems) ADD_FAILURE() << p;
}

// A host that keeps the limits: rows of the DIB's width, no faults. Every
// page that opens reads its rows.
TEST(DamagedFiles, EveryCallReturnsAndNothingIsLeft) {
    const std::vector<uint8_t> base = three_page_file().bytes();
    int opened = 0;
    for (uint32_t seed = 1; seed <= 4000; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SparseFile file{{{0, mutated(base, seed)}}};
        FaultHost host(file);
        DrivePlan plan;
        plan.maxPages = 4;
        plan.onlyPagesThatOpen = true;
        plan.seekRow = std::mt19937(seed)();
        DriveReport r = drive_every_entry_point(host, plan);
        ASSERT_NO_FATAL_FAILURE(expect_no_problems(r));
        if (r.initStatus == RC_OK) ++opened;
        EXPECT_EQ(r.readRowsFailed, 0u);
        EXPECT_EQ(r.tiffHeaderFailed, 0u);
        EXPECT_EQ(host.closes, 1u) << "the file is closed once, by init's failure or by close";
    }
    // The mutations must leave enough files readable to reach the decoder.
    EXPECT_GT(opened, 800);
}

// The same files under plans of host faults, failing allocations, odd row
// slots, progress with cancel and other call orders.
TEST(DamagedFiles, HostFaultsAndOtherCallOrders) {
    const std::vector<uint8_t> base = three_page_file().bytes();
    for (uint32_t seed = 1; seed <= 2000; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        uint8_t planBytes[kPlanBytes];
        for (uint8_t &b : planBytes) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : rng() % 8);
        const DrivePlan plan = plan_from_bytes(planBytes, sizeof planBytes);
        SparseFile file{{{plan.baseOffset, seed % 2 ? mutated(base, seed) : base}}};
        FaultHost host(file);
        ASSERT_NO_FATAL_FAILURE(expect_no_problems(drive_every_entry_point(host, plan)));
    }
}

}  // namespace
