// The Modified Huffman row decoder: coded rows into rows of one-bit pixels,
// first pixel in the most significant bit.
#pragma once

#include <stdint.h>

#include <string.h>

#if defined(__i386__) && defined(__SSE2__)
#include <emmintrin.h>
#define FAX_SSE2_ROW_WORDS 1
#endif

#include "Fax/decode/bit_input.h"
#include "Fax/decode/code_tables.h"
#include "Fax/image_context.h"
#include "Fax/tiff/format.h"

namespace fax {

inline uint32_t row_bytes_of(uint32_t width) { return (width + 7u) / 8u; }

// The row's pixels a machine word at a time: 64 where the machine has 64-bit
// words, and in a 32-bit build with SSE2, whose flips go through a vector
// register: half the words to cross and store.
#ifdef FAX_SSE2_ROW_WORDS
using RowWord = uint64_t;
#else
using RowWord = MachineWord;
#endif
constexpr int32_t kRowWordBits = static_cast<int32_t>(sizeof(RowWord) * 8);
constexpr int32_t kRowWordShift = kRowWordBits == 64 ? 6 : 5;

// Limits no encoder comes near; at either the row ends as at a damaged code.
constexpr int32_t kMaxFillBits = 16384;
inline int32_t max_code_words(int32_t width) { return 4 * width + 64; }

// Decodes row after row of the current page, the window held by its bit
// reader for the decoder's lifetime.
class RowDecoder {
public:
    explicit RowDecoder(ImageContext &ctx);
    RowDecoder(const RowDecoder &) = delete;
    RowDecoder &operator=(const RowDecoder &) = delete;

    // The next row into row's first (width + 7) / 8 bytes; nothing else is written.
    void decode(uint8_t *row) {
        settle_photometric();
        reader_.set_cursor(decode(reader_.cursor(), row));
    }
    // A lasting change, as GetTiffHeader shows, once a row has been decoded:
    // made before the first row of a call that decodes any.
    void settle_photometric() {
        if (photometric_ == kBlackIsZero) photometric_ = kWhiteIsZero;
    }
    // The same with the window in a cursor that the caller holds from row
    // to row: a blank row taken in line, any other out of it.
    // The caller settles the photometric value first.
    BitReader::Cursor decode(BitReader::Cursor c, uint8_t *row) {
        RowStart start = start_usual_row(c);
        if (start != RowStart::Blank) return decode_other(c, row, start);
        memset(row, 0xFF, static_cast<size_t>(rowBytes_));
        return c;
    }
    uint32_t row_bytes() const { return static_cast<uint32_t>(rowBytes_); }
    bool data_used_up() const { return reader_.used_up(); }
    // Where a caller holds the window in a cursor, it puts it back before
    // any other call.
    BitReader::Cursor cursor() const { return reader_.cursor(); }
    void set_cursor(const BitReader::Cursor &c) { reader_.set_cursor(c); }
    void move_to(uint32_t filePosition) { reader_.move_to(filePosition); }

private:
    // Flips the row's bits from x on. The flips so far, XORed at their bit
    // in the word, stay in a register and go to the flip's word and the one
    // after it: no flip waits for another to reach memory, and one word's
    // flips are its value XOR the word's before. Flips come in order along
    // the row; one more than a word after the last, the words between must
    // be covered first.
#ifdef FAX_SSE2_ROW_WORDS
    // The same with the flips so far in the low half of a vector register:
    // one shift and one XOR a flip, one 64-bit store a word, no pair of
    // general registers taken from the decoder.
    struct Toggles {
        RowWord *words;
        __m128i current;
        void flip(int32_t x) {
            uint32_t i = toggle(x);
            store(i);
            store(i + 1);
        }
        // A flip that another follows within 63 bits writes only its own word.
        void flip_before_near(int32_t x) { store(toggle(x)); }
        uint32_t toggle(int32_t x) {
            const __m128i bit = _mm_sll_epi64(_mm_cvtsi32_si128(1), _mm_cvtsi32_si128(~x & 63));
            current = _mm_xor_si128(current, bit);
            return static_cast<uint32_t>(x) >> kRowWordShift;
        }
        void store(uint32_t i) { _mm_storel_epi64(reinterpret_cast<__m128i *>(words + i), current); }
        void hold(int32_t x) {
            uint32_t i = static_cast<uint32_t>(x) >> kRowWordShift;
            store(i);
            store(i + 1);
        }
        void cover(int32_t from, int32_t to) {
            if (to - from < kRowWordBits) return;
            for (int32_t i = (from >> kRowWordShift) + 2; i < (to >> kRowWordShift); ++i) store(static_cast<uint32_t>(i));
        }
    };
#else
    struct Toggles {
        RowWord *words;
        RowWord current;
        void flip(int32_t x) {
            uint32_t i = toggle(x);
#if defined(__x86_64__) || defined(__i386__)
            // Two plain stores, which compilers otherwise make into one vector built for them.
            __asm__("mov %2, %0\n\tmov %2, %1" : "=m"(words[i]), "=m"(words[i + 1]) : "r"(current));
#else
            words[i] = current;
            words[i + 1] = current;
#endif
        }
        // A flip that another follows within 63 bits: in 64-bit words that
        // one writes the word after; in 32-bit words it may be two words on.
        void flip_before_near(int32_t x) {
            if constexpr (kRowWordBits < 64) return flip(x);
            uint32_t i = toggle(x);
            words[i] = current;
        }
        // The flip in the register; its word's index.
        uint32_t toggle(int32_t x) {
            // Pixel x is bit 63 - x % 64: one bit-complement, no constant to shift.
            RowWord bit = static_cast<uint32_t>(~x);
#if defined(__x86_64__) || defined(__i386__)
            // One bit-complement instruction, which takes its bit number modulo the word's bits.
            __asm__("btc %1, %0" : "+r"(current) : "r"(bit) : "cc");
#else
            current ^= RowWord{1} << (bit & (kRowWordBits - 1));
#endif
            return static_cast<uint32_t>(x) >> kRowWordShift;
        }
        // x's word and the next as they are after the flips so far, where no flip comes after x.
        void hold(int32_t x) {
            uint32_t i = static_cast<uint32_t>(x) >> kRowWordShift;
            words[i] = current;
            words[i + 1] = current;
        }
        // The words that a run from the flip at `from` to `to` crosses whole;
        // none for a run shorter than a word.
        void cover(int32_t from, int32_t to) {
            if (to - from < kRowWordBits) return;
            for (int32_t i = (from >> kRowWordShift) + 2; i < (to >> kRowWordShift); ++i) words[i] = current;
        }
    };
#endif
    static constexpr int32_t kMaxRowWords = 65536 / kRowWordBits;

    __attribute__((always_inline)) bool start_row(BitReader::Cursor &c);
    void find_blank_code();
    __attribute__((always_inline)) bool take_blank_row(BitReader::Cursor &c);
    enum class RowStart { Unusual, NoRuns, Blank, Runs };
    __attribute__((always_inline)) RowStart start_usual_row(BitReader::Cursor &c);
    BitReader::Cursor decode_other(BitReader::Cursor c, uint8_t *row, RowStart start);
    // The row's runs into toggles; the words of toggles it touched in touchedWords_.
    template <bool PaintBlack>
    BitReader::Cursor decode_runs(BitReader::Cursor c);
    template <bool PaintBlack, bool NearRowEnd>
    __attribute__((always_inline)) bool take_pair(BitReader::Cursor &c, Toggles &t, int32_t &x);
    template <bool PaintBlack, bool Checked>
    __attribute__((always_inline)) bool decode_pair(BitReader::Cursor &c, Toggles &t, int32_t &x, int32_t &words,
                                                    int32_t &touched);
    // A run's make-up words and its terminating word; run < 0 when the row ends first.
    struct Chain {
        int32_t run;
        int32_t words;
    };
    Chain make_up_chain(const uint16_t *table, int32_t bits, uint32_t entry, int32_t words);
    void write_row(uint8_t *row, int32_t toggledWords);
    template <typename PrefixXor>
    void write_row(uint8_t *row, int32_t toggledWords, PrefixXor prefix_xor);
    // Where the processor has a carry-less multiply.
    void write_row_by_multiply(uint8_t *row, int32_t toggledWords);

    BitReader reader_;
    uint32_t &photometric_;
    int32_t width_;
    int32_t rowBits_;
    int32_t rowBytes_;
    int32_t rowWords_;    // the row's words of pixels, the last maybe in part
    int32_t wholeWords_;  // those the row's bytes fill whole
    int32_t maxWords_;
    int32_t fastWordLimit_;
    bool paintBlack_;
    // The code of one white run as wide as the row, at the window's top: a
    // blank row. Length 0 where no one or two words code it.
    WindowWord blankCode_;
    WindowWord blankMask_;
    int32_t blankLength_;
    int32_t blankLastWord_;
    // The last usual blank row whole, from its EOL's first 0 bit on, where
    // it takes at most 32 bits, so that the window's top 32 stay code bits.
    // A mask of 0 bits under a code that is not: none yet.
    WindowWord blankRunCode_ = 1;
    WindowWord blankRunMask_ = 0;
    int32_t blankRunLength_ = 0;
    void note_blank_run(int32_t eolZeros) {
        const int32_t length = eolZeros + 1 + blankLength_;
        if (length > 32) return;
        blankRunLength_ = length;
        blankRunMask_ = ~WindowWord{0} << (kWindowBits - length);
        blankRunCode_ = WindowWord{1} << (kWindowBits - 1 - eolZeros) | blankCode_ >> (eolZeros + 1);
    }
    int32_t touchedWords_ = 0;
    // Each painted run flips the bits from its start on and again from its
    // end on; a prefix XOR turns the flips into the row, 64 pixels a step.
    RowWord toggles_[kMaxRowWords + 1];
};

// The usual row start, an EOL with its fill inside a window topped up, and
// behind it a blank row or runs, as start_row and take_blank_row take them:
// the same state, but of the look-aheads they note only those that count,
// the blank row's last being the farthest. Else nothing is taken but a
// top-up, which start_row repeats to no effect.
inline RowDecoder::RowStart RowDecoder::start_usual_row(BitReader::Cursor &c) {
    BitReader &r = reader_;
    // Room for both top-ups at once: the first moves on by less than a word.
    if (!blankLength_ || c.bit_position() >= r.end_bit() || !r.can_top_up(c, sizeof(WindowWord)))
        return RowStart::Unusual;
    r.top_up(c);
    if constexpr (kWindowBits == 64) {
        // A blank row coded as the blank row before it, its EOL's fill and
        // all, in one compare; the bits it takes lie in the window, which
        // needs no second top-up (the next top-up comes to the same).
        if ((c.window & blankRunMask_) == blankRunCode_) {
            c.drop(blankRunLength_);
            r.note_look_ahead(c.bit_position() - blankLastWord_ + kWhiteLookupBits);
            return RowStart::Blank;
        }
    }
    // A window of 0 bits has no EOL inside it.
    const int32_t zeros = leading_zeros(c.window | 1);
    if (zeros < 8 || zeros >= c.count) return RowStart::Unusual;
    const int32_t start = c.bit_position();
    c.drop(zeros);
    c.drop(1);
    r.top_up(c);
    if ((c.window & blankMask_) == blankCode_) {
        c.drop(blankLength_);
        r.note_look_ahead(c.bit_position() - blankLastWord_ + kWhiteLookupBits);
        if constexpr (kWindowBits == 64) note_blank_run(zeros);
        return RowStart::Blank;
    }
    r.note_look_ahead(start + 16);
    r.note_look_ahead(start + zeros - (zeros & 7) + 12);
    return RowStart::Runs;
}

// Decodes the next row of the current page into row.
int32_t decode_row(ImageContext &ctx, uint8_t *row);

}  // namespace fax
