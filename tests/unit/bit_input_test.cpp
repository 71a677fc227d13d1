// The bit input: sixteen coded bits at a time from the read buffer.
#include <gtest/gtest.h>

#include <vector>

#include "Fax/decode/bit_input.h"
#include "tests/support/host_context.h"

namespace {

using fax::next_word;
using faxtest::HostContext;

// Nine bytes against a buffer of 8: the first word causes one read, the second comes from the same
// buffer, and bufPos moves on by 2 for each.
TEST(BitInput, FreshContextReadsAWholeBufferBeforeItsFirstWord) {
    HostContext image({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11});
    EXPECT_EQ(image.host.reads, 0);
    EXPECT_EQ(next_word(*image.ctx), 0x1234u);
    ASSERT_EQ(image.host.reads, 1);
    EXPECT_EQ(image.host.calls.back().b, 8u) << "read asks for bufSize bytes";
    EXPECT_EQ(image.ctx->bufPos, 2);
    EXPECT_EQ(next_word(*image.ctx), 0x5678u);
    EXPECT_EQ(image.ctx->bufPos, 4);
}

TEST(BitInput, LastWordOfTheBufferComesWithoutARead) {
    std::vector<uint8_t> file;
    for (int i = 0; i < 16; ++i) file.push_back(static_cast<uint8_t>(0x10 + i));
    HostContext image(file);
    // Three words use up 0x10 to 0x15 and leave bufPos at 6 of 8, so the fourth, 0x1617, ends
    // exactly at the buffer's end and must not cause a refill.
    for (int i = 0; i < 3; ++i) next_word(*image.ctx);
    EXPECT_EQ(image.ctx->bufPos, image.ctx->bufSize - 2);
    EXPECT_EQ(next_word(*image.ctx), 0x1617u);
    EXPECT_EQ(image.host.reads, 1);
    EXPECT_EQ(next_word(*image.ctx), 0x1819u) << "the next block's first two bytes";
    ASSERT_EQ(image.host.reads, 2);
    EXPECT_EQ(image.host.calls.back().a, 8u);
    EXPECT_EQ(image.host.calls.back().b, 8u);
}

TEST(BitInput, FillOrderTwoReversesEachByteOtherOrdersDoNot) {
    struct Case {
        uint32_t fillOrder;
        uint32_t expected;
    };
    // The bits turn within each byte while the bytes keep their places: 0x01 0x80 becomes 0x80
    // 0x01 in order 2 and stays 0x0180 in the others.
    for (Case c : {Case{2, 0x8001u}, Case{1, 0x0180u}, Case{0, 0x0180u}, Case{3, 0x0180u}}) {
        HostContext image({0x01, 0x80, 0x0F, 0x12, 0, 0, 0, 0}, 8, c.fillOrder);
        EXPECT_EQ(next_word(*image.ctx), c.expected) << "fill order " << c.fillOrder;
        uint32_t second = next_word(*image.ctx);
        // A second word from the same read shows that the reversal covers more than the first two
        // bytes: 0x0F gives 0xF0 and 0x12 gives 0x48.
        EXPECT_EQ(second, c.fillOrder == 2 ? 0xF048u : 0x0F12u) << "fill order " << c.fillOrder;
    }
}

TEST(BitInput, ReverseBitsMirrorsEveryByte) {
    EXPECT_EQ(fax::reverseBits[0x01], 0x80);
    EXPECT_EQ(fax::reverseBits[0x0F], 0xF0);
    EXPECT_EQ(fax::reverseBits[0x12], 0x48);
    // Bit n must come out at 7 - n: 0x12 has bits 4 and 1 set, which move to 3 and 6 and make
    // 0x48.
    for (int b = 0; b < 256; ++b)
        for (int bit = 0; bit < 8; ++bit)
            ASSERT_EQ((fax::reverseBits[b] >> (7 - bit)) & 1, (b >> bit) & 1) << "byte " << b << " bit " << bit;
}

// Bytes the host did not deliver are never handed out: a short read gives 0
// bits past its end, counted as padding, and nothing is read again.
TEST(BitInput, ShortReadEndsTheDataWithoutStaleBytes) {
    HostContext image({0xAB, 0xCD, 0xEF});
    std::fill(image.ctx->buffer(), image.ctx->buffer() + image.ctx->bufSize, 0xFF);  // stale bytes
    EXPECT_EQ(next_word(*image.ctx), 0xABCDu);
    EXPECT_EQ(image.ctx->padBits, 0);
    EXPECT_FALSE(fax::data_used_up(*image.ctx));
    // The 0xFF put in the buffer would show here as 0xEFFF if the byte after the last one
    // delivered were used.
    EXPECT_EQ(next_word(*image.ctx), 0xEF00u) << "half a word, then padding";
    EXPECT_EQ(image.ctx->padBits, 8);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(next_word(*image.ctx), 0u);
    // The half word counted 8 bits, and ten words wholly past the end add 16 each, 168 in all.
    EXPECT_EQ(image.ctx->padBits, 8 + 10 * 16);
    EXPECT_EQ(image.host.reads, 1) << "the end of the data is not asked for again";
}

TEST(BitInput, FailedReadEndsTheData) {
    HostContext image({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
    image.host.failReadFrom = 2;
    // Four words empty the 8-byte buffer, so the next one needs the second read, the one set to
    // fail.
    for (int i = 0; i < 4; ++i) next_word(*image.ctx);
    std::fill(image.ctx->buffer(), image.ctx->buffer() + image.ctx->bufSize, 0xFF);
    EXPECT_EQ(next_word(*image.ctx), 0u);
    EXPECT_EQ(image.host.reads, 2);
    EXPECT_EQ(image.ctx->padBits, 16);
    EXPECT_EQ(next_word(*image.ctx), 0u);
    // A failed read ends the data just as a short one does: further words are 0 without asking the
    // host again.
    EXPECT_EQ(image.host.reads, 2);
}

TEST(BitInput, ShortReadInFillOrderTwoReversesOnlyWhatArrived) {
    HostContext image({0x01, 0x03}, 8, 2);
    // Stale 0x01 bytes would give 0x8080 if reversed and 0x0101 if not, so either way they differ
    // from the 0 expected of the second word.
    std::fill(image.ctx->buffer(), image.ctx->buffer() + image.ctx->bufSize, 0x01);
    EXPECT_EQ(next_word(*image.ctx), 0x80C0u);
    EXPECT_EQ(next_word(*image.ctx), 0u);
}

TEST(BitInput, EmptyingTheBufferForgetsTheEndOfTheData) {
    HostContext image({0x12, 0x34});
    next_word(*image.ctx);
    // This word lies wholly past the two bytes the file has.
    next_word(*image.ctx);
    ASSERT_TRUE(image.ctx->dataEnded);
    image.host.bytes.insert(image.host.bytes.end(), {0x56, 0x78});
    // The host's next read starts at the bytes just added, so 0x5678 can come only from a new
    // read.
    image.host.position = 2;
    // Without this the data would still count as ended, and the next word would be 0 with no read
    // made.
    fax::empty_read_buffer(*image.ctx);
    fax::clear_bit_window(*image.ctx);
    EXPECT_EQ(next_word(*image.ctx), 0x5678u);
    EXPECT_EQ(image.host.reads, 2);
}

}  // namespace
