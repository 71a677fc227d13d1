// The bit reader: the window over the read buffer, refills from the host at
// the moments a reader of sixteen bits at a time would ask, and the end of
// the data.
#include <gtest/gtest.h>

#include <vector>

#include "Fax/decode/bit_reader.h"
#include "tests/support/host_context.h"

namespace {

using fax::BitReader;
using faxtest::HostContext;
using Bytes = std::vector<uint8_t>;

// Takes `bits` bits after making sure of `ahead` of them, as the decoder does.
uint32_t take(BitReader &r, int bits, int ahead = 16) {
    r.ensure(ahead);
    uint32_t v = static_cast<uint32_t>(r.window() >> (64 - bits));
    r.drop(bits);
    return v;
}

Bytes counting_bytes(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(0x10 + i));
    return b;
}

TEST(BitInput, FreshContextReadsAWholeBufferBeforeItsFirstBits) {
    HostContext image(counting_bytes(9));
    BitReader r(*image.ctx);
    EXPECT_EQ(image.host.reads, 0);
    EXPECT_EQ(take(r, 16), 0x1011u);
    ASSERT_EQ(image.host.reads, 1);
    EXPECT_EQ(image.host.calls.back().b, 8u) << "read asks for bufSize bytes";
    EXPECT_EQ(take(r, 12), 0x121u);
    EXPECT_EQ(take(r, 4), 0x3u);
}

// A sixteen-bit reader takes the next block once it holds fewer bits than it
// looks ahead and its buffer is used up: not a read sooner, nor later.
TEST(BitInput, TheHostIsAskedWhenTheBufferCannotCoverTheLookAhead) {
    struct Case {
        int taken;  // bits taken before the look-ahead
        int ahead;
        int reads;
    };
    const Case cases[] = {{48, 16, 1}, {49, 16, 2}, {52, 12, 1}, {53, 12, 2}, {51, 13, 1}, {52, 13, 2}, {64, 1, 2}};
    for (const Case &c : cases) {
        HostContext image(counting_bytes(16));
        BitReader r(*image.ctx);
        for (int left = c.taken; left > 0; left -= 8) take(r, left < 8 ? left : 8, 8);
        ASSERT_EQ(image.host.reads, 1);
        r.ensure(c.ahead);
        EXPECT_EQ(image.host.reads, c.reads) << c.taken << " bits taken, " << c.ahead << " ahead";
        if (c.reads == 2) {
            EXPECT_EQ(r.window() >> 48, (0x16171819ull << (c.taken - 48)) >> 16 & 0xFFFF)
                << "the window runs on into the next block unbroken";
        }
    }
}

TEST(BitInput, FillOrderTwoReversesEachByteOtherOrdersDoNot) {
    struct Case {
        uint32_t fillOrder;
        uint32_t expected;
    };
    for (Case c : {Case{2, 0x8001F048u}, Case{1, 0x01800F12u}, Case{0, 0x01800F12u}, Case{3, 0x01800F12u}}) {
        HostContext image({0x01, 0x80, 0x0F, 0x12, 0, 0, 0, 0}, 8, c.fillOrder);
        BitReader r(*image.ctx);
        uint32_t first = take(r, 16);
        EXPECT_EQ(first << 16 | take(r, 16), c.expected) << "fill order " << c.fillOrder;
    }
}

TEST(BitInput, ReverseBitsMirrorsEveryByte) {
    EXPECT_EQ(fax::reverseBits[0x01], 0x80);
    EXPECT_EQ(fax::reverseBits[0x0F], 0xF0);
    EXPECT_EQ(fax::reverseBits[0x12], 0x48);
    for (int b = 0; b < 256; ++b)
        for (int bit = 0; bit < 8; ++bit)
            ASSERT_EQ((fax::reverseBits[b] >> (7 - bit)) & 1, (b >> bit) & 1) << "byte " << b << " bit " << bit;
}

// Bytes the host did not deliver are never code bits: after a short or a
// failed read only 0 bits follow, a word taken across the end is seen to be
// cut, and nothing is read again.
TEST(BitInput, TheDataEndsWhereTheHostStoppedDelivering) {
    struct Case {
        const char *name;
        Bytes file;
        int failReadFrom;
        uint32_t fillOrder;
        uint32_t firstWord;
        int endBit;
    };
    const Case cases[] = {
        {"short read", {0xAB, 0xCD, 0xEF}, 0, 1, 0xABCD, 24},
        {"short read, fill order 2", {0x01, 0x03}, 0, 2, 0x80C0, 16},
        {"failed read", {0x12, 0x34}, 1, 1, 0, 0},
        {"nothing", {}, 0, 1, 0, 0},
    };
    for (const Case &c : cases) {
        HostContext image(c.file, 8, c.fillOrder);
        image.host.failReadFrom = c.failReadFrom;
        std::fill(image.ctx->buffer(), image.ctx->buffer() + image.ctx->bufSize, 0xFF);  // stale bytes
        BitReader r(*image.ctx);
        EXPECT_EQ(take(r, 16), c.firstWord) << c.name;
        for (int i = 0; i < 6; ++i) {
            bool beforeEnd = r.bit_position() + 8 <= c.endBit;
            uint32_t bits = take(r, 8);
            EXPECT_EQ(r.past_end(), !beforeEnd) << c.name;
            if (!beforeEnd) {
                EXPECT_EQ(bits, 0u) << c.name << ": a stale byte came back";
            }
        }
        EXPECT_TRUE(r.used_up()) << c.name;
        EXPECT_EQ(image.host.reads, 1) << c.name << ": the end of the data is not asked for again";
    }
}

// Between calls the state is what a sixteen-bit reader leaves: the bits of
// its last word not yet taken, and the buffer position after that word.
TEST(BitInput, StoredStateIsTheSixteenBitReadersWindow) {
    struct Case {
        int taken;
        int ahead;
        int32_t bitCount;
        int32_t bufPos;
    };
    const Case cases[] = {{0, 16, 16, 2}, {5, 12, 27, 4}, {12, 13, 20, 4}, {20, 12, 12, 4}, {31, 16, 17, 6}};
    Bytes file = counting_bytes(32);
    for (const Case &c : cases) {
        HostContext image(file, 16);
        {
            BitReader r(*image.ctx);
            r.ensure(16);
            for (int left = c.taken; left > 0; left -= 8) take(r, left < 8 ? left : 8, 8);
            r.ensure(c.ahead);
        }
        EXPECT_EQ(image.ctx->bitCount, c.bitCount) << c.taken;
        EXPECT_EQ(image.ctx->bufPos, c.bufPos) << c.taken;
        uint64_t stream = 0x1011121314151617ull;
        uint32_t expected = static_cast<uint32_t>((stream << c.taken) >> 32) & ~(0xFFFFFFFFu >> c.bitCount);
        EXPECT_EQ(image.ctx->bitWindow, expected) << c.taken;
        // And a new reader goes on from there.
        BitReader again(*image.ctx);
        EXPECT_EQ(take(again, 8), (stream << c.taken) >> 56) << c.taken;
    }
}

TEST(BitInput, SkipZerosStopsAtTheNextOneBitOrTheLimit) {
    struct Case {
        int zeros;
        int limit;
        bool found;
        int position;
    };
    const Case cases[] = {{0, 100, true, 0}, {7, 100, true, 7}, {63, 100, true, 63}, {150, 200, true, 150},
                          {150, 150, true, 150}, {150, 149, false, 149}, {1000, 20000, true, 1000}};
    for (const Case &c : cases) {
        Bytes file(static_cast<size_t>(c.zeros / 8 + 4), 0);
        file[static_cast<size_t>(c.zeros / 8)] = static_cast<uint8_t>(0x80 >> (c.zeros % 8));
        HostContext image(file, 16);
        BitReader r(*image.ctx);
        r.ensure(16);
        EXPECT_EQ(r.skip_zeros(c.limit), c.found) << c.zeros;
        EXPECT_EQ(r.bit_position() + 128 * (image.host.reads - 1), c.position) << c.zeros;
        if (c.found) {
            EXPECT_EQ(r.window() >> 63, 1u) << c.zeros;
        }
    }
}

// Fill that runs into the end stops where a sixteen-bit reader, dropping 8
// bits at a time, stops: at the first 8 from the fill's start that reach the
// end, not at the end of the 0 bits kept behind the data.
TEST(BitInput, SkipZerosEndsWithTheData) {
    for (int taken : {0, 3, 7, 8, 13}) {
        HostContext image(Bytes(40, 0), 16);
        BitReader r(*image.ctx);
        r.ensure(16);
        r.drop(taken);
        EXPECT_FALSE(r.skip_zeros(100000));
        EXPECT_TRUE(r.used_up());
        EXPECT_EQ(image.host.reads, 3);
        // The third block holds the last 8 bytes: the end at its bit 64.
        EXPECT_EQ(r.bit_position(), 64 + taken % 8) << taken << " bits taken first";
    }
}

TEST(BitInput, EmptyingTheBufferForgetsTheEndOfTheData) {
    HostContext image({0x12, 0x34});
    {
        BitReader r(*image.ctx);
        take(r, 16);
        take(r, 16);
        EXPECT_TRUE(r.used_up());
    }
    image.host.bytes.insert(image.host.bytes.end(), {0x56, 0x78});
    image.host.position = 2;
    fax::empty_read_buffer(*image.ctx);
    fax::clear_bit_window(*image.ctx);
    BitReader r(*image.ctx);
    EXPECT_FALSE(r.used_up());
    EXPECT_EQ(take(r, 16), 0x5678u);
    EXPECT_EQ(image.host.reads, 2);
}

}  // namespace
