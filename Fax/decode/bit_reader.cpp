#include "Fax/decode/bit_reader.h"

#include <array>

#include "Fax/tiff/format.h"

namespace fax {

namespace {

constexpr uint8_t reversed(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
    return r;
}

constexpr std::array<uint8_t, 256> make_reverse_table() {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = reversed(static_cast<uint8_t>(b));
    return t;
}

constexpr std::array<uint8_t, 256> kReverse = make_reverse_table();
static_assert(kReverse[0x01] == 0x80 && kReverse[0x0F] == 0xF0 && kReverse[0x12] == 0x48, "bit reversal");

// Far past any buffer: the data has not ended yet.
constexpr int32_t kNoEnd = INT32_MAX / 2;

constexpr int32_t round_up_to_word(int32_t bits) { return (bits + 15) & ~15; }

}  // namespace

const uint8_t reverseBits[256] = {
#define R(i) kReverse[i], kReverse[i + 1], kReverse[i + 2], kReverse[i + 3]
#define R16(i) R(i), R(i + 4), R(i + 8), R(i + 12)
    R16(0), R16(16), R16(32), R16(48), R16(64), R16(80), R16(96), R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef R16
#undef R
};

void empty_read_buffer(ImageContext &ctx) {
    ctx.bufPos = ctx.bufSize;
    ctx.bufFilled = 0;
    ctx.dataEnded = 0;
}

void clear_bit_window(ImageContext &ctx) {
    ctx.bitWindow = 0;
    ctx.bitCount = 0;
    ctx.padBits = 0;
    ctx.lastRowEnd = 0;
}

void reverse_buffer(ImageContext &ctx, int32_t count) {
    uint8_t *b = ctx.buffer();
    for (int32_t i = 0; i < count; ++i) b[i] = reverseBits[b[i]];
}

BitReader::BitReader(ImageContext &ctx)
    : ctx_(ctx), buffer_(ctx.buffer()), w_(static_cast<WindowWord>(static_cast<WindowWord>(ctx.bitWindow) << (kWindowBits - 32))), n_(ctx.bitCount),
      filled_(ctx.bufFilled), pos_(ctx.bufPos), size_(ctx.bufSize), end_(ctx.dataEnded ? 8 * ctx.bufFilled : kNoEnd),
      reach_(8 * ctx.bufPos) {}

void BitReader::store() {
    // The sixteen-bit reader's window runs from here to the end of its last word.
    int32_t p = bit_position();
    int32_t wordEnd = round_up_to_word(reach_ > p ? reach_ : p);
    int32_t count = wordEnd - p;
    if (n_ < count) top_up_bytewise(count);
    ctx_.bitWindow = count ? static_cast<uint32_t>(w_ >> (kWindowBits - 32)) & ~(0xFFFFFFFFu >> count) : 0;
    ctx_.bitCount = count;
    ctx_.bufPos = wordEnd / 8;
    ctx_.bufFilled = filled_;
    int32_t pad = wordEnd - end_;
    ctx_.padBits = pad <= 0 ? 0 : pad < count ? pad : count;
}

void BitReader::move_to(uint32_t filePosition) {
    w_ = 0;
    n_ = 0;
    ctx_.host().seek(filePosition, kFromStart);
    pos_ = size_;
    filled_ = 0;
    end_ = kNoEnd;
    reach_ = 8 * size_;
    ctx_.dataEnded = 0;
}

// Past the end of the data the 8 zero bytes behind it count as bits, so a
// code word that reaches into them is seen to be cut.
// Whole bytes while the window has room for them, at least `upTo` bits
// where the buffer holds them (a last byte may lose its low bits off the
// window's end).
void BitReader::top_up_bytewise(int32_t upTo) {
    int32_t stop = end_ == kNoEnd ? filled_ : filled_ + 8;
    // Bits taken beyond the window's were past the end, and 0.
    while (n_ < 0 && pos_ < stop) {
        ++pos_;
        n_ += 8;
    }
    while (n_ < upTo && pos_ < stop) {
        WindowWord b = buffer_[pos_++];
        w_ |= n_ <= kWindowBits - 8 ? b << (kWindowBits - 8 - n_) : b >> (n_ - (kWindowBits - 8));
        n_ += 8;
    }
}

void BitReader::refill(int32_t bits) {
    if (can_top_up()) {
        top_up();
        return;
    }
    top_up_bytewise();
    // A sixteen-bit reader asks the host only once the buffer is used up.
    if (n_ < bits && end_ == kNoEnd && pos_ >= filled_) {
        read_block();
        if (can_top_up()) {
            top_up();
        } else {
            top_up_bytewise();
        }
    }
}

void BitReader::read_block() {
    int32_t got = ctx_.io->read(ctx_.file, buffer_, static_cast<uint32_t>(size_));
    if (got < 0) got = 0;
    if (got > size_) got = size_;
    // Positions now count from the new block.
    reach_ -= 8 * pos_;
    pos_ = 0;
    filled_ = got;
    if (got < size_) {
        ctx_.dataEnded = 1;
        end_ = 8 * got;
        memset(buffer_ + got, 0, 8);
    }
    if (ctx_.tiff.fillOrder == kFillOrderLowBitFirst) reverse_buffer(ctx_, got);
}

bool BitReader::skip_zeros(int32_t limit) {
    int32_t skipped = 0;
    for (;;) {
        WindowWord valid = n_ <= 0 ? 0 : n_ >= kWindowBits ? w_ : w_ & ~(~WindowWord{0} >> n_);
        int32_t zeros = valid ? leading_zeros(valid) : (n_ > 0 ? n_ : 0);
        // A sixteen-bit reader drops fill 8 bits at a time, looking at 12
        // after each 8, and drops no more once the data is used up: it stops
        // at the first 8 from the fill's start that reach the end, not at the
        // end of the 0 bits behind the data, which this reader's window sets.
        if (end_ != kNoEnd) {
            const int32_t fillStart = bit_position() - skipped;
            const int32_t stop = (end_ - fillStart + 7) & ~7;
            if (skipped + zeros >= stop && stop <= limit) {
                drop(stop - skipped);
                if (stop > 0) note_fill(fillStart + stop, stop);
                return false;
            }
        }
        // At the bound too it has looked at the 12 bits after its last 8.
        if (skipped + zeros > limit) {
            drop(limit - skipped);
            note_fill(bit_position(), limit);
            return false;
        }
        drop(zeros);
        skipped += zeros;
        if (valid) {
            note_fill(bit_position(), skipped);
            return true;
        }
        // The zeros reach the buffer's end: a sixteen-bit reader reads on too.
        refill(1);
        if (n_ <= 0) return false;
    }
}

}  // namespace fax
