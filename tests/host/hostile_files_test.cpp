// Hostile files (tests/support/hostile_files.h) through every entry point:
// each costs what its data is worth. The host's traffic and the module's
// memory are counted, never timed.
#include <gtest/gtest.h>

#include "tests/support/drive.h"
#include "tests/support/hostile_files.h"

namespace {

using namespace faxtest;

// What a whole drive (every row of up to three pages, last pages first, the
// raw export of each) may cost the host.
struct Budget {
    const char *name;
    uint32_t reads;
    uint64_t bytesRead;
    uint32_t pageCount;
};
void PrintTo(const Budget &b, std::ostream *os) { *os << b.name; }

const Budget kBudgets[] = {
    // Each row's fill ends at its bound inside the one buffer its strip
    // switch reads; the 256 KiB offset array is read a few times besides.
    {"strips-over-zeros", kStripsOverZeros + 64, 4096ull * kStripsOverZeros + (1u << 20), 1},
    // One row: its code words end at the row's bound; the raw export copies
    // the 64 MiB strip once.
    {"row-of-makeup-words", (64u << 20) / 4096 + 100, (64u << 20) + (1u << 20), 1},
    // Likewise, the strip of 440 KiB.
    {"zero-length-run-pairs", 256, 2u * 450634, 1},
    // The count reads each directory's entry count and link; each page
    // switch goes straight to its directory.
    {"empty-directory-chain", 2 * kChainPages + 100, 2u * 600058, kChainPages},
    // The strip's claim of 256 MiB is refused; reads stop at the file's end.
    {"claimed-huge-strip", 100, 64u << 10, 1},
    // The tags' half-gigabyte row is never allocated; the data is two bytes.
    {"huge-row-header", 100, 64u << 10, 1},
    // Each call from the progress routine is refused (see below).
    {"two-plain-pages", 200, 64u << 10, 2},
    // Three pages, each a directory and a strip of a few bytes.
    {"far-page-links", 100, 64u << 10, 3},
};

class HostileFiles : public ::testing::TestWithParam<Budget> {};

TEST_P(HostileFiles, CostWhatTheirDataIsWorth) {
    const Budget &budget = GetParam();
    HostileFile f = hostile_file(budget.name);
    FaultHost host(f.file);
    DrivePlan plan;
    plan.maxPages = 3;
    plan.pagesInReverse = true;
    plan.wholePages = true;
    DriveReport r = drive_every_entry_point(host, plan);
    for (const std::string &p : r.problems) ADD_FAILURE() << p;
    EXPECT_EQ(r.initStatus, RC_OK);
    EXPECT_EQ(r.pageCount, budget.pageCount);
    EXPECT_EQ(r.readRowsFailed, 0u);
    EXPECT_LE(host.reads, budget.reads);
    EXPECT_LE(host.bytesRead, budget.bytesRead);
    EXPECT_LT(r.peakBytes, kMostModuleBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, HostileFiles, ::testing::ValuesIn(kBudgets),
    [](const ::testing::TestParamInfo<Budget> &info) {
        std::string name = info.param.name;
        for (char &c : name)
            if (c == '-') c = '_';
        return name;
    });

// A progress routine that calls back into the image it reports on: every
// such call is refused with the bad-handle status, and the rows of the call
// in progress are those of a host that does not re-enter.
TEST(HostileHosts, ReenteringProgressRoutineIsRefused) {
    HostileFile f = two_plain_pages();
    DrivePlan plan;
    plan.maxPages = 2;
    plan.progress = true;
    uint32_t rowsPlain = 0;
    {
        FaultHost host(f.file);
        DriveReport r = drive_every_entry_point(host, plan);
        for (const std::string &p : r.problems) ADD_FAILURE() << p;
        rowsPlain = r.rowsDelivered;
    }
    plan.reenterFromProgress = true;
    FaultHost host(f.file);
    DriveReport r = drive_every_entry_point(host, plan);
    for (const std::string &p : r.problems) ADD_FAILURE() << p;
    ASSERT_FALSE(r.reentryStatuses.empty());
    for (int32_t status : r.reentryStatuses) EXPECT_EQ(status, RC_BAD_HANDLE);
    EXPECT_EQ(r.readRowsFailed, 0u);
    EXPECT_EQ(r.rowsDelivered, rowsPlain);
}

// Every file whose cost the module bounds has its budget here.
TEST(HostileFileBudgets, CoverEveryBoundedFile) {
    std::vector<std::string> budgeted;
    for (const Budget &b : kBudgets) budgeted.push_back(b.name);
    EXPECT_EQ(budgeted, bounded_hostile_files());
}

}  // namespace
