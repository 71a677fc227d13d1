// The inputs' identities past what memory holds: in runs on disk, merged
// into blocks, each identity found and no other, also after more came.
#include <gtest/gtest.h>

#include <set>

#include "run/identity_set.h"

namespace {

FileIdentity identity(uint64_t n) { return FileIdentity{n % 3 + 1, n * 7919 % 100003}; }

TEST(IdentitySet, FindsEachIdentityAcrossRunsAndBlocks) {
    IdentitySet ids(50);
    std::set<FileIdentity> added;
    auto add = [&](uint64_t n) {
        ids.insert(identity(n));
        added.insert(identity(n));
    };
    // Even numbers, twice over and out of order: runs of 50 that share identities.
    for (uint64_t n = 0; n < 6000; n += 2) add(n);
    for (uint64_t n = 6000; n >= 4; n -= 4) add(n - 2);
    auto check = [&] {
        for (uint64_t n = 0; n < 8000; ++n) EXPECT_EQ(ids.contains(identity(n)), added.count(identity(n)) == 1) << n;
        EXPECT_FALSE(ids.contains(FileIdentity{0, 5}));  // before the first block
        EXPECT_FALSE(ids.contains(FileIdentity{UINT64_MAX, UINT64_MAX}));
    };
    check();
    // More after the first question: merged again with the one run.
    for (uint64_t n = 6001; n < 6400; n += 2) add(n);
    check();
}

}  // namespace
