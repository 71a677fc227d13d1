// Where strip k of a page begins, for pages of one strip, many strips,
// separate planes, and offsets blocks shorter than the page needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "Fax/image_context.h"
#include "Fax/platform/memory.h"
#include "Fax/platform/portable/test_hooks.h"
#include "Fax/tiff/strip_addressing.h"

namespace {

using fax::ImageContext;

// An offsets block of exactly `bytes` bytes, filled from `values`.
class OffsetsBlock {
public:
    // The block size is independent of the number of values, so a block can end in the middle of
    // an offset: 10 bytes keep two whole offsets and half of a third.
    OffsetsBlock(const std::vector<uint32_t> &values, uint32_t bytes)
        : handle_(fax::mem_alloc(bytes, fax::Sharing::Dde)) {
        // An empty block has nothing to fill, so it is not locked.
        if (bytes == 0) return;
        void *data = fax::mem_lock(handle_);
        std::memcpy(data, values.data(), std::min<size_t>(bytes, values.size() * 4));
        fax::mem_unlock(handle_);
    }
    explicit OffsetsBlock(const std::vector<uint32_t> &values)
        : OffsetsBlock(values, static_cast<uint32_t>(values.size() * 4)) {}
    ~OffsetsBlock() { fax::mem_free(handle_); }
    // The destructor frees the handle, so a copy would free the same block twice.
    OffsetsBlock(const OffsetsBlock &) = delete;
    OffsetsBlock &operator=(const OffsetsBlock &) = delete;
    FaxHandle handle() const { return handle_; }

private:
    FaxHandle handle_;
};

struct Case {
    const char *name;
    uint32_t baseOffset;
    uint32_t stripsPerImage;
    uint32_t planarConfig;
    // The offset kept in the record itself. The cases expect it, added to baseOffset, for a single
    // strip and when the block holds no offset: 512 + 8 = 520.
    uint32_t stripOffset;
    std::vector<uint32_t> offsets;
    int64_t blockBytes;  // -1: as many as the offsets; -2: no block at all
    std::vector<std::pair<uint32_t, uint32_t>> expected;  // k, position
};

const std::vector<uint32_t> kFive = {1000, 2000, 3000, 4000, 5000};
const std::vector<uint32_t> kSix = {10, 20, 30, 40, 50, 60};

// Positions are baseOffset plus the chosen offset. A k beyond the strips, or beyond the whole
// offsets in the block, falls back to the first offset: with five strips at base 100, k = 4 gives
// 5100 and k = 5 gives 1100. A planarConfig of 2 multiplies the strips by three, so two per plane
// make k = 5 the last valid one. Sums wrap: 0xFFFFFF00 + 0x100 is 0.
const std::vector<Case> kCases = {
    {"one strip ignores k and any block", 512, 1, 1, 8, kFive, -1,
     {{0, 520}, {1, 520}, {4, 520}, {0xFFFFFFFF, 520}}},
    {"a strip count of 0 is one strip", 0, 0, 1, 77, kFive, -1, {{0, 77}, {3, 77}}},
    {"five strips", 100, 5, 1, 0, kFive, -1,
     {{0, 1100}, {1, 2100}, {2, 3100}, {3, 4100}, {4, 5100}, {5, 1100}, {6, 1100}, {0xFFFFFFFF, 1100}}},
    {"separate planes triple the strips", 0, 2, 2, 0, kSix, -1,
     {{0, 10}, {3, 40}, {5, 60}, {6, 10}, {7, 10}}},
    {"separate planes of one strip each", 0, 1, 2, 99, kSix, -1, {{0, 10}, {2, 30}, {3, 10}}},
    {"a planar value other than 2 is one plane", 0, 2, 3, 0, kSix, -1, {{1, 20}, {2, 10}, {5, 10}}},
    {"fewer offsets than strips", 0, 5, 1, 0, {7, 9}, -1, {{0, 7}, {1, 9}, {2, 7}, {4, 7}}},
    {"a block that ends inside an offset", 0, 5, 1, 0, {7, 9, 11}, 10, {{0, 7}, {1, 9}, {2, 7}}},
    {"no block", 40, 5, 1, 8, {}, -2, {{0, 48}, {3, 48}, {9, 48}}},
    {"an empty block", 40, 5, 1, 8, {}, 0, {{0, 48}, {3, 48}}},
    {"positions wrap at 32 bits", 0xFFFFFF00u, 3, 1, 0, {0x100, 0x200, 0xFF}, -1,
     {{0, 0}, {1, 0x100}, {2, 0xFFFFFFFFu}}},
};

TEST(StripPosition, Cases) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // Both negative markers take the size from the list; for -2 the list is empty, and the
        // handle is withheld from the record further down.
        uint32_t bytes = c.blockBytes < 0 ? static_cast<uint32_t>(c.offsets.size() * 4)
                                          : static_cast<uint32_t>(c.blockBytes);
        OffsetsBlock block(c.offsets, bytes);
        ImageContext ctx;
        std::memset(&ctx, 0, sizeof ctx);
        ctx.baseOffset = c.baseOffset;
        ctx.tiff.stripsPerImage = c.stripsPerImage;
        ctx.tiff.planarConfig = c.planarConfig;
        ctx.tiff.stripOffset = c.stripOffset;
        ctx.tiff.stripOffsets = c.blockBytes == -2 ? 0 : block.handle();
        // Counted after the block is set up, so the comparison after the loop covers just the
        // strip_position calls, including those that fall back.
        uint32_t locks = fax_test_open_locks();
        for (const auto &[k, position] : c.expected) {
            SCOPED_TRACE(k);
            EXPECT_EQ(fax::strip_position(k, ctx), position);
        }
        EXPECT_EQ(fax_test_open_locks(), locks);
    }
}

// The position is read, never written: the record and the block stay as they were.
TEST(StripPosition, ChangesNothing) {
    OffsetsBlock block(kFive);
    ImageContext ctx;
    // memcmp below compares the whole record, so every byte, padding included, needs a known value
    // first.
    std::memset(&ctx, 0, sizeof ctx);
    ctx.tiff.stripsPerImage = 5;
    ctx.tiff.planarConfig = 1;
    ctx.tiff.stripOffsets = block.handle();
    ImageContext before = ctx;
    // k from 0 to 4 takes the normal path, and 5 to 7 the fallback to the first strip.
    for (uint32_t k = 0; k < 8; ++k) fax::strip_position(k, ctx);
    EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0);
    const uint32_t *values = static_cast<const uint32_t *>(fax::mem_lock(block.handle()));
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(values, values + 5), kFive);
    fax::mem_unlock(block.handle());
}

}  // namespace
