// Out of memory at every allocation an image makes: each failure is
// reported, leaves no block behind and no lock held, and closes the host's
// file exactly where it must.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fax_builder.h"
#include "tests/support/memory_host.h"
#include "tests/support/module_api.h"
#include "tests/support/test_image.h"

namespace {

using namespace faxtest;

const FaxModule &M = fax_module();
const char kMemoryMessage[] = "Unable to allocate memory for image.";
constexpr uint32_t kEnoughSteps = 500;

Entry short_array(uint16_t tag, uint32_t count) {
    Entry e{tag, kShort, count, 0, {}};
    for (uint32_t i = 0; i < count; ++i) {
        e.data.push_back(static_cast<uint8_t>(i));
        e.data.push_back(static_cast<uint8_t>(i >> 8));
    }
    return e;
}

// A page that loads every kind of value array: three bits per sample, two
// resolutions, strip offsets and byte counts, a colour map.
Page &rich_page(FaxFileBuilder &b) {
    Page &p = b.page().size(64, 30);
    p.add(shorts(258, {4, 4, 4}))
        .add(short_tag(278, 10))
        .add(rational(282, 204, 1))
        .add(rational(283, 196, 1))
        .add(short_array(320, 3u << 4));
    p.strips = {{0x9C, 0xC0}, {0x9C, 0xC0}, {0x9C, 0xC0}};
    return p;
}

// Enough pages that counting them outgrows its first temporary block twice.
std::vector<uint8_t> many_pages() {
    FaxFileBuilder b;
    rich_page(b);
    for (int i = 0; i < 70; ++i) b.page().size(8, 4).strips = {{0x9C, 0xC0}};
    return b.bytes();
}

std::vector<uint8_t> one_plain_page() {
    FaxFileBuilder b;
    b.page().size(8, 4).strips = {{0x9C, 0xC0}};
    return b.bytes();
}

std::vector<uint8_t> plain_then_rich() {
    FaxFileBuilder b;
    b.page().size(8, 4).add(short_tag(278, 2)).strips = {{0x9C, 0xC0}, {0x9C, 0xC0}};
    rich_page(b);
    return b.bytes();
}

// The n-th allocation from now fails, for one call.
class FailingAllocation {
public:
    explicit FailingAllocation(uint32_t n) { fax_fail_allocation(n); }
    ~FailingAllocation() { fax_fail_allocation(0); }
    FailingAllocation(const FailingAllocation &) = delete;
    FailingAllocation &operator=(const FailingAllocation &) = delete;
};

class AllocationFailure : public BlockCountTest {
protected:
    void TearDown() override { fax_fail_allocation(0); }
};

// Fails each allocation of VXDLinit_image in turn until it succeeds with the
// whole record. A colour map that cannot be had is no failure: the image
// comes without it.
TEST_F(AllocationFailure, InitImage) {
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        bool hasColorMap;
    } fixtures[] = {{"one plain page", one_plain_page(), false}, {"many pages", many_pages(), true}};
    for (const auto &f : fixtures) {
        SCOPED_TRACE(f.name);
        uint32_t failures = 0;
        bool handleWritten = false;
        bool succeeded = false;
        for (uint32_t n = 1; n <= kEnoughSteps && !succeeded; ++n) {
            SCOPED_TRACE(n);
            MemoryHost host(f.bytes);
            FaxHandle handle = kUntouchedHandle;
            forget_message();
            int32_t status;
            {
                FailingAllocation failing(n);
                status = M.init_image(host.file_spec(), &handle, host.open_file(), 0, 0, MemoryHost::procs());
            }
            if (status == RC_OK) {
                TiffHeader t = header_of(handle);
                expect_only_named_blocks(handle);
                EXPECT_EQ(host.closes, 0);
                succeeded = !f.hasColorMap || t.colorMap != 0;
                EXPECT_EQ(M.close_image(handle), RC_OK);
                EXPECT_EQ(host.closes, 1);
                continue;
            }
            ++failures;
            EXPECT_EQ(status, RC_NO_MEMORY);
            EXPECT_EQ(fax_last_message(), kMemoryMessage);
            EXPECT_EQ(host.closes, 1);
            EXPECT_EQ(host.badCloses, 0);
            EXPECT_EQ(fax_live_blocks(), blocks_);
            EXPECT_EQ(fax_open_locks(), locks_);
            // Parse failures leave the address alone; from the image block on
            // it holds a null handle.
            if (handle == 0) handleWritten = true;
            EXPECT_EQ(handle, handleWritten ? 0u : kUntouchedHandle);
        }
        EXPECT_TRUE(succeeded);
        EXPECT_TRUE(handleWritten);
        // A page alone needs the image block alone; the many pages' walk
        // needs blocks of its own too.
        EXPECT_GE(failures, f.hasColorMap ? 9u : 1u);
    }
}

// Fails each allocation of VXDLset_page in turn: the page index moves, the
// record holds only blocks that are alive, and nothing else is kept.
TEST_F(AllocationFailure, SetPage) {
    TestImage image(plain_then_rich());
    ASSERT_EQ(image.status, RC_OK);
    const FaxHandle handle = image.handle;
    uint32_t failures = 0;
    bool succeeded = false;
    for (uint32_t n = 1; n <= kEnoughSteps && !succeeded; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(M.set_page(handle, 0), RC_OK);
        forget_message();
        int32_t status;
        {
            FailingAllocation failing(n);
            status = M.set_page(handle, 1);
        }
        int32_t page = -1;
        EXPECT_EQ(M.get_page(handle, &page), RC_OK);
        EXPECT_EQ(page, 1);
        expect_only_named_blocks(handle);
        if (status == RC_OK) {
            succeeded = header_of(handle).colorMap != 0;
            continue;
        }
        ++failures;
        EXPECT_EQ(status, RC_NO_MEMORY);
        EXPECT_EQ(fax_last_message(), kMemoryMessage);
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GE(failures, 5u);
    EXPECT_EQ(image.host.closes, 0);
    EXPECT_EQ(image.close(), RC_OK);
    EXPECT_EQ(image.host.closes, 1);
}

// Giving the file up, taking it back and ending the image allocate nothing:
// a failure armed for their first allocation is still waiting afterwards.
TEST_F(AllocationFailure, OpenAndCloseNeedNoMemory) {
    TestImage image(plain_then_rich());
    ASSERT_EQ(image.status, RC_OK);
    FailingAllocation failing(1);
    EXPECT_EQ(M.close_keep(image.handle), RC_OK);
    EXPECT_EQ(M.open(image.handle, 0), RC_OK);
    EXPECT_EQ(M.open(image.handle, 0), RC_OK);
    EXPECT_EQ(image.close(), RC_OK);
    EXPECT_EQ(image.host.opens, 1);
    EXPECT_EQ(image.host.closes, 2);

    TestImage other(one_plain_page());
    EXPECT_EQ(other.status, RC_NO_MEMORY);
    EXPECT_EQ(other.host.closes, 1);
}

}  // namespace
