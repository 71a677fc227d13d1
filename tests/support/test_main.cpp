// The test programs' main: GoogleTest with a listener that fails the run
// when a test leaves a block of the module's memory alive or a lock held.
// Blocks handed to the host count until the host frees them.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/module_api.h"

namespace {

class BlocksAndLocksListener : public ::testing::EmptyTestEventListener {
public:
    bool leaked() const { return leaked_; }

private:
    void OnTestStart(const ::testing::TestInfo &) override { blocks_ = fax_live_blocks(); }

    void OnTestEnd(const ::testing::TestInfo &test) override {
        fax_fail_allocation(0);
        const uint32_t blocks = fax_live_blocks(), locks = fax_open_locks();
        if (blocks == blocks_ && locks == 0) return;
        std::fprintf(stderr, "%s.%s: %d blocks more than before it and %u locks held at its end\n",
                     test.test_suite_name(), test.name(), static_cast<int>(blocks - blocks_), locks);
        leaked_ = true;
    }

    uint32_t blocks_ = 0;
    bool leaked_ = false;
};

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    fax_module();
    auto *listener = new BlocksAndLocksListener;
    ::testing::UnitTest::GetInstance()->listeners().Append(listener);  // owned by GoogleTest
    int status = RUN_ALL_TESTS();
    return status != 0 || listener->leaked() ? 1 : 0;
}
