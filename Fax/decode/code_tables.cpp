#include "Fax/decode/code_tables.h"

#include <cstddef>

namespace fax {

namespace {

constexpr int length_of(const char *bits) {
    int n = 0;
    while (bits[n]) ++n;
    return n;
}

constexpr uint32_t value_of(const char *bits) {
    uint32_t v = 0;
    for (int i = 0; bits[i]; ++i) v = v * 2 + static_cast<uint32_t>(bits[i] - '0');
    return v;
}

constexpr uint16_t entry_for(const CodeWord &c) {
    uint32_t length = static_cast<uint32_t>(length_of(c.bits));
    if (c.index < 64) return static_cast<uint16_t>(static_cast<uint32_t>(c.index) << 4 | length);
    return static_cast<uint16_t>(kSlowCode | static_cast<uint32_t>(c.index - 63) << 4 | length);
}

// Enters each word at every pattern it begins; patterns of eight 0 bits
// (EOL among them) stay kSlowCode. Fails to compile when two words claim one
// pattern, or a pattern with a 1 in its first eight bits stays unclaimed:
// both would mean a mistyped list.
template <int Bits, std::size_t N>
constexpr std::array<uint16_t, (1u << Bits)> make_lookup(const CodeWord (&codes)[N]) {
    std::array<uint16_t, (1u << Bits)> table{};
    std::array<bool, (1u << Bits)> claimed{};
    for (const CodeWord &c : codes) {
        if (c.index == kEolIndex) continue;
        int len = length_of(c.bits);
        uint32_t first = value_of(c.bits) << (Bits - len);
        for (uint32_t p = first; p < first + (1u << (Bits - len)); ++p) {
            if (claimed[p]) throw "two code words begin the same pattern";
            claimed[p] = true;
            table[p] = entry_for(c);
        }
    }
    for (uint32_t p = 0; p < (1u << Bits); ++p) {
        bool eightZeros = p < (1u << (Bits - 8));
        if (eightZeros == claimed[p]) throw "a pattern with a 1 in its first eight bits has no code word";
        if (eightZeros) table[p] = kSlowCode;
    }
    return table;
}

constexpr auto kWhiteRunCodes = make_lookup<kWhiteLookupBits>(kWhiteCodes);
constexpr auto kBlackRunCodes = make_lookup<kBlackLookupBits>(kBlackCodes);

// Each pattern's white word and, in the bits left, a black word, when both
// are terminating words and the black one ends inside the pattern.
constexpr std::array<uint16_t, 1u << kPairLookupBits> make_pairs() {
    std::array<uint16_t, 1u << kPairLookupBits> table{};
    for (uint32_t p = 0; p < (1u << kPairLookupBits); ++p) {
        uint32_t white = kWhiteRunCodes[p];
        if (white & kSlowCode) continue;
        uint32_t lw = white & 15u;
        uint32_t rest = (p << lw) & ((1u << kPairLookupBits) - 1);  // the bits after the white word
        uint32_t black = kBlackRunCodes[rest << (kBlackLookupBits - kPairLookupBits)];
        if (black & kSlowCode) continue;
        uint32_t lb = black & 15u;
        if (lw + lb > static_cast<uint32_t>(kPairLookupBits)) continue;
        table[p] = static_cast<uint16_t>((white >> 4) | (black >> 4) << 6 | (lw + lb) << 12);
    }
    return table;
}

constexpr std::array<uint16_t, kEolIndex> make_code_words() {
    std::array<uint16_t, kEolIndex> words{};
    for (const CodeWord &c : kWhiteCodes)
        if (c.index < kEolIndex)
            words[static_cast<std::size_t>(c.index)] =
                static_cast<uint16_t>(value_of(c.bits) << 4 | static_cast<uint32_t>(length_of(c.bits)));
    return words;
}

static_assert(sizeof(kWhiteCodes) / sizeof(kWhiteCodes[0]) == 105, "every white code index once");
static_assert(sizeof(kBlackCodes) / sizeof(kBlackCodes[0]) == 105, "every black code index once");

}  // namespace

extern const std::array<uint16_t, 1u << kWhiteLookupBits> whiteRunCodes = kWhiteRunCodes;
extern const std::array<uint16_t, 1u << kBlackLookupBits> blackRunCodes = kBlackRunCodes;
extern const std::array<uint16_t, 1u << kPairLookupBits> pairRunCodes = make_pairs();
extern const std::array<uint16_t, kEolIndex> whiteCodeWords = make_code_words();

}  // namespace fax
