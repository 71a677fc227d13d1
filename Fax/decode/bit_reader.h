// The one reader of a page's coded bits. It owns the read buffer's position,
// the bit window, the refills from the host and the end of the data: bytes
// the host did not deliver are never code bits.
//
// Between calls the state rests in the ImageContext in the form a reader of
// sixteen bits at a time would leave it (a window of 0 to 31 bits, the buffer
// position after the last word taken), so that a host sees the same reads
// and a reopened file the same bits whatever the reader does inside a call.
#pragma once

#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "Fax/decode/byte_order.h"
#include "Fax/image_context.h"

namespace fax {

extern const uint8_t reverseBits[256];

// The bit window is a machine word: 64 bits where the machine has them, else 32.
using WindowWord = std::conditional_t<(sizeof(void *) >= 8), uint64_t, uint32_t>;
constexpr int32_t kWindowBits = static_cast<int32_t>(sizeof(WindowWord) * 8);

inline WindowWord load_big_endian(const uint8_t *bytes) {
    WindowWord v;
    memcpy(&v, bytes, sizeof v);
    return swap_big_endian(v);
}

inline int32_t leading_zeros(WindowWord v) {
    if constexpr (sizeof v == 8) return __builtin_clzll(v);
    else return __builtin_clz(static_cast<uint32_t>(v));
}

class BitReader {
public:
    // Takes the image's read state; the destructor puts it back.
    explicit BitReader(ImageContext &ctx);
    ~BitReader() { store(); }
    BitReader(const BitReader &) = delete;
    BitReader &operator=(const BitReader &) = delete;

    // The next code bits, first in the top bit; past the valid ones come 0
    // bits or the true bits after them.
    WindowWord window() const { return w_; }
    // Bits taken so far, counted from the buffer's start.
    int32_t bit_position() const { return 8 * pos_ - n_; }

    // Tops the window up to all but 8 of its bits or more from the buffer,
    // without a branch; while enough buffer bytes remain for kTopUpsPerCheck
    // top-ups. Each loads a word where the last one stopped and moves on by
    // less than a word, so k of them read at most k words from the check.
    static constexpr int32_t kTopUpsPerCheck = 5;
    static constexpr int32_t kTopUpBytes = kTopUpsPerCheck * static_cast<int32_t>(sizeof(WindowWord));
    static constexpr int32_t kTopUpBits = kWindowBits - 8;
    static_assert((kWindowBits - 1) >> 3 < static_cast<int32_t>(sizeof(WindowWord)), "a top-up moves on by less than a word");
    bool can_top_up() const { return pos_ + kTopUpBytes <= filled_; }
    void top_up() {
        w_ |= load_big_endian(buffer_ + pos_) >> n_;
        pos_ += (kWindowBits - 1 - n_) >> 3;
        n_ |= kTopUpBits;
    }

    // The window, its bit count and the buffer position, for a decoding
    // loop to hold in registers between the calls above; put back before
    // any other call.
    struct Cursor {
        WindowWord window;
        int32_t count;
        int32_t pos;
        void drop(int32_t bits) {
            window <<= bits;
            count -= bits;
        }
        int32_t bit_position() const { return 8 * pos - count; }
        // The next 32 code bits, first in the top bit.
        uint32_t top_bits() const { return static_cast<uint32_t>(window >> (kWindowBits - 32)); }
    };
    Cursor cursor() const { return Cursor{w_, n_, pos_}; }
    void set_cursor(const Cursor &c) {
        w_ = c.window;
        n_ = c.count;
        pos_ = c.pos;
    }
    bool can_top_up(const Cursor &c, int32_t moreBytes = 0) const { return c.pos + kTopUpBytes + moreBytes <= filled_; }
    void top_up(Cursor &c) const {
        c.window |= load_big_endian(buffer_ + c.pos) >> c.count;
        c.pos += (kWindowBits - 1 - c.count) >> 3;
        c.count |= kTopUpBits;
    }
    // Lends a slow step (one that calls the reader's own routines) the
    // cursor a loop holds: put back before the step, taken again after it.
    template <typename Step>
    decltype(auto) lend(Cursor &c, Step &&step) {
        set_cursor(c);
        struct TakeBack {
            BitReader &r;
            Cursor &c;
            ~TakeBack() { c = r.cursor(); }
        } takeBack{*this, c};
        return step();
    }

    // The 32 code bits from bit `at` on, first in the top bit, read from the
    // buffer without the window: true bits while at < bits_at_limit().
    uint32_t bits_at(int32_t at) const {
        uint64_t v;
        memcpy(&v, buffer_ + (at >> 3), sizeof v);
        return static_cast<uint32_t>((swap_big_endian(v) << (at & 7)) >> 32);
    }
    int32_t bits_at_limit() const { return 8 * (filled_ - 8); }
    // A cursor at bit `at` (< bits_at_limit()), its window topped up.
    Cursor cursor_at(int32_t at) const {
        constexpr int32_t kBytes = static_cast<int32_t>(sizeof(WindowWord));
        const int32_t byte = at >> 3, shift = at & 7;
        return Cursor{load_big_endian(buffer_ + byte) << shift, 8 * (kBytes - 1) - shift, byte + kBytes - 1};
    }

    // What a reader of sixteen bits at a time does before it looks at the
    // next `bits` bits: it takes more when it holds fewer, from the host
    // once the buffer is used up.
    void ensure(int32_t bits) {
        note_code_word(bit_position(), bits);
        if (n_ < bits) refill(bits);
    }

    // How far such a reader would have looked ahead, noted by the kind of
    // step: the stored state (see above) ends at the last word it took.
    // A row start looks at kRowStartBits bits from the row's first bit.
    static constexpr int32_t kRowStartBits = 16;
    void note_row_start(int32_t at) { note_reach(at + kRowStartBits); }
    // A code word is looked up with its table's bits from its first bit.
    void note_code_word(int32_t at, int32_t tableBits) { note_reach(at + tableBits); }
    // Fill before an EOL is dropped 8 bits at a time, and the 12 bits after
    // the last 8 dropped are looked at: `zeros` 0 bits that end at fillEnd.
    void note_fill(int32_t fillEnd, int32_t zeros) { note_reach(fillEnd - (zeros & 7) + 12); }

    void drop(int32_t bits) {
        w_ <<= bits;
        n_ -= bits;
    }
    // True once a code word taken reaches past the end of the data.
    bool past_end() const { return bit_position() > end_; }
    bool used_up() const { return bit_position() >= end_; }
    int32_t end_bit() const { return end_; }

    // Drops the 0 bits in front of the next 1 bit, at most `limit` of them.
    // False when the data ends or the limit is reached first.
    bool skip_zeros(int32_t limit);

    // Puts the state back into the image, as described above.
    void store();
    // Seeks the host file to a strip's start and forgets the bits and the
    // buffer of the old place.
    void move_to(uint32_t filePosition);

private:
    void note_reach(int32_t reach) {
        if (reach > reach_) reach_ = reach;
    }
    void refill(int32_t bits);
    void top_up_bytewise(int32_t upTo = kTopUpBits);
    void read_block();

    ImageContext &ctx_;
    uint8_t *buffer_;
    WindowWord w_;
    int32_t n_;
    // Not next to n_: a cursor takes both at once, and one load of two
    // fields stored apart waits for both stores to reach the cache.
    int32_t filled_;
    int32_t pos_;
    int32_t size_;
    int32_t end_;    // bit position of the data's end; far away until a read comes up short
    int32_t reach_;  // how far a sixteen-bit reader would have taken words
};

// Emptying the buffer also forgets the end of the data: the file is being
// repositioned, and what lies there may be whole.
void empty_read_buffer(ImageContext &ctx);
void clear_bit_window(ImageContext &ctx);

// True when every bit of the page's data has been taken.
inline bool data_used_up(const ImageContext &ctx) {
    return ctx.dataEnded && ctx.bufPos >= ctx.bufFilled && ctx.bitCount <= ctx.padBits;
}

// Reverses the bit order of the first `count` buffer bytes.
void reverse_buffer(ImageContext &ctx, int32_t count);

}  // namespace fax
