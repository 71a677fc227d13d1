// The row's pixels 64 at a time, in the ways this build can hold them: the
// only place where the decoder differs from target to target.
//
// A variant is two parts. Toggles keeps a row's flips (each painted run
// flips the bits from its start on and again from its end on) XORed at their
// bit in a register and stores that register to the flip's word and the one
// after it: no flip waits for another to reach memory. Pixels turns the
// stored toggle words into the row by a prefix XOR, a word at a time.
//
// Sections: the portable variant, built everywhere; x86-64, whose general
// registers hold a word; 32-bit x86, where a word lives in the low half of
// an SSE2 register (in pairs of general registers it would pass through
// memory on its way to the multiply). best_row_words() is the one CPU choice.
// FAX_PORTABLE_ROW_WORDS (the CMake option) builds the portable variant
// alone, as on a target without a section: one test build does so.
#pragma once

#if !defined(FAX_PORTABLE_ROW_WORDS) && defined(__x86_64__)
#define FAX_ROW_WORDS_X86_64 1
#elif !defined(FAX_PORTABLE_ROW_WORDS) && defined(__i386__)
#define FAX_ROW_WORDS_X86_32 1
#endif

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <initializer_list>

#include "Fax/decode/byte_order.h"

#if defined(FAX_ROW_WORDS_X86_64) || defined(FAX_ROW_WORDS_X86_32)
#include <immintrin.h>
#endif

// The pixel steps go inline into write_row, so that a target's own
// instructions (the multiply) reach the loop.
#define FAX_ROW_WORDS_INLINE __attribute__((always_inline)) inline

namespace fax {

using RowWord = uint64_t;
constexpr int32_t kRowWordBits = 64;
constexpr int32_t kRowWordShift = 6;
constexpr int32_t kRowWordBytes = 8;

enum class RowWords {
    Portable,        // plain C++ on 64-bit integers
    Target,          // this target's registers, prefix XOR by shifts
    TargetMultiply,  // the same, prefix XOR by one carry-less multiply
};

// The row's word counts, worked out once per page.
struct RowShape {
    int32_t rowBytes;
    int32_t rowWords;    // the row's words of pixels, the last maybe in part
    int32_t wholeWords;  // those the row's bytes fill whole
};

// Sets n bytes of a row to one value (the blank row, a row's end past its
// last flip): the C library's fill, but where a section below has a faster
// one for rows this short.
inline void fill_row_bytes(uint8_t *to, int value, size_t n);

// The toggles into pixels; past the words touched the row holds the colour
// the last word ends with. P::Reg holds one word's pixels.
template <typename P>
__attribute__((always_inline)) inline void write_pixels(const RowWord *toggles, uint8_t *row, const RowShape &shape,
                                                        int32_t toggledWords) {
    // The words flipped, and the one after each.
    const int32_t written = toggledWords ? toggledWords + 1 : 0;
    const int32_t pixelWords = written < shape.rowWords ? written : shape.rowWords;
    const int32_t whole = pixelWords < shape.wholeWords ? pixelWords : shape.wholeWords;
    // The colour the word before ends with, as pixels: all 1 bits for white.
    typename P::Reg fill = P::ones();
    typename P::Reg before = P::zero();
    auto pixels = [&](int32_t i) __attribute__((always_inline)) {
        typename P::Reg sum = P::load(toggles + i);
        if (P::equal(sum, before)) return fill;  // one colour, the same in either byte order
        typename P::Reg flips = P::exclusive_or(sum, before);
        before = sum;
        typename P::Reg prefix = P::prefix_xor(flips);
        typename P::Reg x = P::exclusive_or(fill, prefix);
        // fill is one colour: the word's last colour taken from prefix
        // alone, so that the next word waits on one XOR, not on x's steps.
        fill = P::exclusive_or(fill, P::last_colour(flips, prefix));
        return P::big_endian(x);
    };
    int32_t i = 0;
    for (; i < whole; ++i) P::store(row + kRowWordBytes * i, pixels(i), kRowWordBytes);
    if (i < pixelWords) {  // the row's last bytes, part of a word
        P::store(row + kRowWordBytes * i, pixels(i), shape.rowBytes - kRowWordBytes * i);
        ++i;
    }
    const int32_t done = kRowWordBytes * i < shape.rowBytes ? kRowWordBytes * i : shape.rowBytes;
    if (done < shape.rowBytes) fill_row_bytes(row + done, P::low_byte(fill), static_cast<size_t>(shape.rowBytes - done));
}

// ---- Portable: every build. ----

// Flips come in order along the row; one more than a word after the last,
// the words between must be covered first.
struct PortableToggles {
    RowWord *words;
    RowWord current;
    void flip(int32_t x) {
        uint32_t i = toggle(x);
        words[i] = current;
        words[i + 1] = current;
    }
    // A flip that another follows within 63 bits writes only its own word.
    void flip_before_near(int32_t x) {
        uint32_t i = toggle(x);  // before current is read
        words[i] = current;
    }
    // The flip in the register; its word's index. Pixel x is bit 63 - x % 64.
    uint32_t toggle(int32_t x) {
        current ^= RowWord{1} << (~static_cast<uint32_t>(x) & 63u);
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

// Each bit becomes the XOR of itself and every bit before it in the word.
struct ScalarShiftXor {
    FAX_ROW_WORDS_INLINE static RowWord apply(RowWord x) {
        for (int32_t s = 1; s < kRowWordBits; s <<= 1) x ^= x >> s;
        return x;
    }
};

template <typename PrefixXor>
struct ScalarPixels {
    using Reg = RowWord;
    FAX_ROW_WORDS_INLINE static Reg ones() { return ~RowWord{0}; }
    FAX_ROW_WORDS_INLINE static Reg zero() { return 0; }
    FAX_ROW_WORDS_INLINE static Reg load(const RowWord *w) { return *w; }
    FAX_ROW_WORDS_INLINE static bool equal(Reg a, Reg b) { return a == b; }
    FAX_ROW_WORDS_INLINE static Reg exclusive_or(Reg a, Reg b) { return a ^ b; }
    FAX_ROW_WORDS_INLINE static Reg prefix_xor(Reg x) { return PrefixXor::apply(x); }
    // The colour of prefix's last bit: all 1 bits where it is 1.
    FAX_ROW_WORDS_INLINE static Reg last_colour(Reg, Reg prefix) { return 0 - (prefix & 1); }
    FAX_ROW_WORDS_INLINE static Reg big_endian(Reg x) { return swap_big_endian(x); }
    FAX_ROW_WORDS_INLINE static void store(uint8_t *to, Reg x, int32_t bytes) { memcpy(to, &x, static_cast<size_t>(bytes)); }
    FAX_ROW_WORDS_INLINE static int low_byte(Reg x) { return static_cast<int>(x & 0xFF); }
};

struct PortableRowWords {
    using Toggles = PortableToggles;
    FAX_ROW_WORDS_INLINE static void write_row(const RowWord *toggles, uint8_t *row, const RowShape &shape, int32_t toggledWords) {
        write_pixels<ScalarPixels<ScalarShiftXor>>(toggles, row, shape, toggledWords);
    }
};

#if defined(FAX_ROW_WORDS_X86_64)
// ---- x86-64: a word in a general register. ----

inline void fill_row_bytes(uint8_t *to, int value, size_t n) { memset(to, value, n); }

struct TargetToggles : PortableToggles {
    void flip(int32_t x) {
        uint32_t i = toggle(x);
        // Two plain stores, which compilers otherwise make into one vector built for them.
        __asm__("mov %2, %0\n\tmov %2, %1" : "=m"(words[i]), "=m"(words[i + 1]) : "r"(current));
    }
    void flip_before_near(int32_t x) {
        uint32_t i = toggle(x);  // before current is read
        words[i] = current;
    }
    uint32_t toggle(int32_t x) {
        // One bit-complement instruction, which takes its bit number modulo 64: no constant to shift.
        RowWord bit = static_cast<uint32_t>(~x);
        __asm__("btc %1, %0" : "+r"(current) : "r"(bit) : "cc");
        return static_cast<uint32_t>(x) >> kRowWordShift;
    }
};

// One carry-less multiply by all 1 bits XORs from the low bit up: from the
// top bit down that is the word's parity, the product and the word itself.
struct ScalarMultiplyXor {
    __attribute__((target("pclmul,sse2"))) static RowWord apply(RowWord x) {
        __m128i product = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(x)), _mm_set1_epi32(-1), 0);
        RowWord up = static_cast<RowWord>(_mm_cvtsi128_si64(product));
        return up ^ x ^ (0 - (up >> 63));
    }
};

inline bool multiply_runs_here() { return __builtin_cpu_supports("pclmul"); }

struct TargetRowWords {
    using Toggles = TargetToggles;
    FAX_ROW_WORDS_INLINE static void write_row(const RowWord *toggles, uint8_t *row, const RowShape &shape, int32_t toggledWords) {
        write_pixels<ScalarPixels<ScalarShiftXor>>(toggles, row, shape, toggledWords);
    }
};

struct TargetMultiplyRowWords {
    using Toggles = TargetToggles;
    __attribute__((target("pclmul,sse2"))) static void write_row(const RowWord *toggles, uint8_t *row,
                                                                const RowShape &shape, int32_t toggledWords) {
        write_pixels<ScalarPixels<ScalarMultiplyXor>>(toggles, row, shape, toggledWords);
    }
};

#elif defined(FAX_ROW_WORDS_X86_32)
// ---- 32-bit x86: a word in the low half of an SSE2 register. ----
#ifndef __SSE2__
#error "the 32-bit build takes SSE2 (-msse2)"
#endif

// The C library the DLL takes its fill from fills byte by byte; a fax row is
// a few hundred bytes, 16 at a time.
inline void fill_row_bytes(uint8_t *to, int value, size_t n) {
    const __m128i v = _mm_set1_epi8(static_cast<char>(value));
    auto store = [&](size_t at) { _mm_storeu_si128(reinterpret_cast<__m128i *>(to + at), v); };
    // Two stores a step: the processor takes two a cycle.
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        store(i);
        store(i + 16);
    }
    if (i + 16 <= n) {
        store(i);
        i += 16;
    }
    if (i < n && n >= 16) {
        store(n - 16);
    } else {
        for (; i < n; ++i) to[i] = static_cast<uint8_t>(value);
    }
}

// Each flip's bit, loaded: a shift would first move the bit number across
// to the vector side.
struct FlipBits {
    RowWord bits[kRowWordBits];
};
inline constexpr FlipBits kFlipBits = [] {
    FlipBits f{};
    for (int32_t i = 0; i < kRowWordBits; ++i) f.bits[i] = RowWord{1} << i;
    return f;
}();

// One load and one XOR a flip, one 64-bit store a word, no pair of general
// registers taken from the decoder.
struct TargetToggles {
    RowWord *words;
    __m128i current;
    void flip(int32_t x) {
        uint32_t i = toggle(x);
        store(i);
        store(i + 1);
    }
    void flip_before_near(int32_t x) { store(toggle(x)); }
    uint32_t toggle(int32_t x) {
        const __m128i bit = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(kFlipBits.bits + (~x & 63)));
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

struct VectorShiftXor {
    FAX_ROW_WORDS_INLINE static __m128i apply(__m128i x) {
        x = _mm_xor_si128(x, _mm_srli_epi64(x, 1));
        x = _mm_xor_si128(x, _mm_srli_epi64(x, 2));
        x = _mm_xor_si128(x, _mm_srli_epi64(x, 4));
        x = _mm_xor_si128(x, _mm_srli_epi64(x, 8));
        x = _mm_xor_si128(x, _mm_srli_epi64(x, 16));
        return _mm_xor_si128(x, _mm_srli_epi64(x, 32));
    }
};

struct VectorMultiplyXor {
    __attribute__((target("pclmul,sse2"))) static __m128i apply(__m128i x) {
        return _mm_xor_si128(_mm_xor_si128(up(x), x), parity(x));
    }
    // Bit i: bits 0 to i of x XORed.
    __attribute__((target("pclmul,sse2"))) static __m128i up(__m128i x) {
        return _mm_clmulepi64_si128(x, _mm_set1_epi32(-1), 0);
    }
    // All 1 bits where x has an odd count of them.
    __attribute__((target("pclmul,sse2"))) static __m128i parity(__m128i x) {
        return _mm_srai_epi32(_mm_shuffle_epi32(up(x), _MM_SHUFFLE(1, 1, 1, 1)), 31);
    }
};

template <typename PrefixXor>
struct VectorPixels {
    using Reg = __m128i;
    FAX_ROW_WORDS_INLINE static Reg ones() { return _mm_set1_epi32(-1); }
    FAX_ROW_WORDS_INLINE static Reg zero() { return _mm_setzero_si128(); }
    FAX_ROW_WORDS_INLINE static Reg load(const RowWord *w) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(w)); }
    FAX_ROW_WORDS_INLINE static bool equal(Reg a, Reg b) { return _mm_movemask_epi8(_mm_cmpeq_epi32(a, b)) == 0xFFFF; }
    FAX_ROW_WORDS_INLINE static Reg exclusive_or(Reg a, Reg b) { return _mm_xor_si128(a, b); }
    FAX_ROW_WORDS_INLINE static Reg prefix_xor(Reg x) { return PrefixXor::apply(x); }
    FAX_ROW_WORDS_INLINE static Reg last_colour(Reg, Reg prefix) {
        return _mm_shuffle_epi32(_mm_srai_epi32(_mm_slli_epi32(prefix, 31), 31), 0);
    }
    // The low half's bytes reversed.
    FAX_ROW_WORDS_INLINE static Reg big_endian(Reg v) {
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        return _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
    }
    FAX_ROW_WORDS_INLINE static void store(uint8_t *to, Reg x, int32_t bytes) {
        if (bytes == kRowWordBytes) return _mm_storel_epi64(reinterpret_cast<__m128i *>(to), x);
        RowWord out;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(&out), x);
        memcpy(to, &out, static_cast<size_t>(bytes));
    }
    FAX_ROW_WORDS_INLINE static int low_byte(Reg x) { return _mm_cvtsi128_si32(x) & 0xFF; }
};

// Every processor with the multiply has the byte shuffle and the test of a
// register for zero too (runs_here asks for all three): one step each where
// SSE2 takes four for the bytes and three for the compare.
#define FAX_MULTIPLY_TARGET __attribute__((target("pclmul,ssse3,sse4.1")))
struct VectorMultiplyPixels : VectorPixels<VectorMultiplyXor> {
    FAX_MULTIPLY_TARGET static bool equal(Reg a, Reg b) {
        const Reg d = _mm_xor_si128(a, b);
        return _mm_testz_si128(d, d);
    }
    // The prefix's last bit is its flips' parity, which the multiply gave.
    FAX_MULTIPLY_TARGET static Reg last_colour(Reg flips, Reg) { return VectorMultiplyXor::parity(flips); }
    FAX_MULTIPLY_TARGET static Reg big_endian(Reg v) {
        return _mm_shuffle_epi8(v, _mm_set_epi8(15, 14, 13, 12, 11, 10, 9, 8, 0, 1, 2, 3, 4, 5, 6, 7));
    }
};
inline bool multiply_runs_here() {
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
}

struct TargetRowWords {
    using Toggles = TargetToggles;
    FAX_ROW_WORDS_INLINE static void write_row(const RowWord *toggles, uint8_t *row, const RowShape &shape, int32_t toggledWords) {
        write_pixels<VectorPixels<VectorShiftXor>>(toggles, row, shape, toggledWords);
    }
};

struct TargetMultiplyRowWords {
    using Toggles = TargetToggles;
    FAX_MULTIPLY_TARGET static void write_row(const RowWord *toggles, uint8_t *row, const RowShape &shape,
                                              int32_t toggledWords) {
        write_pixels<VectorMultiplyPixels>(toggles, row, shape, toggledWords);
    }
};
#endif

#if defined(FAX_ROW_WORDS_X86_64) || defined(FAX_ROW_WORDS_X86_32)
constexpr std::initializer_list<RowWords> kBuiltRowWords = {RowWords::Portable, RowWords::Target,
                                                             RowWords::TargetMultiply};
inline bool runs_here(RowWords v) {
    __builtin_cpu_init();
    return v != RowWords::TargetMultiply || multiply_runs_here();
}
// The CPU choice: the multiply where the processor has it.
inline RowWords best_row_words() {
    return runs_here(RowWords::TargetMultiply) ? RowWords::TargetMultiply : RowWords::Target;
}
// Calls f with the variant's type.
template <typename F>
FAX_ROW_WORDS_INLINE decltype(auto) with_row_words(RowWords v, F &&f) {
    switch (v) {
        case RowWords::Target: return f(TargetRowWords());
        case RowWords::TargetMultiply: return f(TargetMultiplyRowWords());
        case RowWords::Portable: break;
    }
    return f(PortableRowWords());
}
#else
// ---- Any other target: the portable variant alone. ----
inline void fill_row_bytes(uint8_t *to, int value, size_t n) { memset(to, value, n); }
constexpr std::initializer_list<RowWords> kBuiltRowWords = {RowWords::Portable};
inline bool runs_here(RowWords) { return true; }
inline RowWords best_row_words() { return RowWords::Portable; }
template <typename F>
FAX_ROW_WORDS_INLINE decltype(auto) with_row_words(RowWords, F &&f) {
    return f(PortableRowWords());
}
#endif

// The variant decoders take from their construction on: the best one, or
// the one a test forces (any of kBuiltRowWords that runs_here).
inline std::atomic<RowWords> &row_words_in_use() {
    static std::atomic<RowWords> inUse{best_row_words()};
    return inUse;
}
inline void force_row_words(RowWords v) { row_words_in_use().store(v, std::memory_order_relaxed); }

}  // namespace fax
