// The Modified Huffman row decoder: coded rows into rows of one-bit pixels,
// first pixel in the most significant bit.
#pragma once

#include <stdint.h>

#include "Fax/decode/bit_input.h"
#include "Fax/image_context.h"

namespace fax {

inline uint32_t row_bytes_of(uint32_t width) { return (width + 7u) / 8u; }

// The row's pixels a machine word at a time: 64 where the machine has 64-bit words.
using RowWord = MachineWord;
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
    void decode(uint8_t *row);
    uint32_t row_bytes() const { return static_cast<uint32_t>(rowBytes_); }
    bool data_used_up() const { return reader_.used_up(); }
    // The next 32 code bits as the window holds them, first in the top bit.
    uint32_t code_window() const { return static_cast<uint32_t>(reader_.window() >> (kWindowBits - 32)); }
    void move_to(uint32_t filePosition) { reader_.move_to(filePosition); }

private:
    // Flips the row's bits from x on. The flips so far, XORed at their bit
    // in the word, stay in a register and go to the flip's word and the one
    // after it: no flip waits for another to reach memory, and one word's
    // flips are its value XOR the word's before. Flips come in order along
    // the row; one more than a word after the last, the words between must
    // be covered first.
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
        // A flip that another follows within a word's bits: that one writes
        // the word after.
        void flip_before_near(int32_t x) {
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
    static constexpr int32_t kMaxRowWords = 65536 / kRowWordBits;

    __attribute__((always_inline)) bool start_row(BitReader::Cursor &c);
    void find_blank_code();
    __attribute__((always_inline)) bool take_blank_row(BitReader::Cursor &c);
    enum class RowStart { Unusual, NoRuns, Blank, Runs };
    __attribute__((always_inline)) RowStart start_usual_row(BitReader::Cursor &c);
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
    int32_t maxWords_;
    int32_t fastWordLimit_;
    bool paintBlack_;
    // The code of one white run as wide as the row, at the window's top: a
    // blank row. Length 0 where no one or two words code it.
    WindowWord blankCode_;
    WindowWord blankMask_;
    int32_t blankLength_;
    int32_t blankLastWord_;
    int32_t touchedWords_ = 0;
    // Each painted run flips the bits from its start on and again from its
    // end on; a prefix XOR turns the flips into the row, 64 pixels a step.
    RowWord toggles_[kMaxRowWords + 1];
};

// Decodes the next row of the current page into row.
int32_t decode_row(ImageContext &ctx, uint8_t *row);

}  // namespace fax
