#include "Fax/decode/code_tables.h"

#include <array>
#include <cstddef>

namespace fax {

namespace {

// Terminating words 0 to 63, then make-up words 64 to 1728.
#define FAX_WHITE_CODES                                                                        \
    {"00110101", 0}, {"000111", 1}, {"0111", 2}, {"1000", 3}, {"1011", 4}, {"1100", 5},        \
    {"1110", 6}, {"1111", 7}, {"10011", 8}, {"10100", 9}, {"00111", 10}, {"01000", 11},        \
    {"001000", 12}, {"000011", 13}, {"110100", 14}, {"110101", 15}, {"101010", 16},            \
    {"101011", 17}, {"0100111", 18}, {"0001100", 19}, {"0001000", 20}, {"0010111", 21},        \
    {"0000011", 22}, {"0000100", 23}, {"0101000", 24}, {"0101011", 25}, {"0010011", 26},       \
    {"0100100", 27}, {"0011000", 28}, {"00000010", 29}, {"00000011", 30}, {"00011010", 31},    \
    {"00011011", 32}, {"00010010", 33}, {"00010011", 34}, {"00010100", 35}, {"00010101", 36},  \
    {"00010110", 37}, {"00010111", 38}, {"00101000", 39}, {"00101001", 40}, {"00101010", 41},  \
    {"00101011", 42}, {"00101100", 43}, {"00101101", 44}, {"00000100", 45}, {"00000101", 46},  \
    {"00001010", 47}, {"00001011", 48}, {"01010010", 49}, {"01010011", 50}, {"01010100", 51},  \
    {"01010101", 52}, {"00100100", 53}, {"00100101", 54}, {"01011000", 55}, {"01011001", 56},  \
    {"01011010", 57}, {"01011011", 58}, {"01001010", 59}, {"01001011", 60}, {"00110010", 61},  \
    {"00110011", 62}, {"00110100", 63},                                                        \
    {"11011", 64}, {"10010", 65}, {"010111", 66}, {"0110111", 67}, {"00110110", 68},           \
    {"00110111", 69}, {"01100100", 70}, {"01100101", 71}, {"01101000", 72}, {"01100111", 73},  \
    {"011001100", 74}, {"011001101", 75}, {"011010010", 76}, {"011010011", 77},                \
    {"011010100", 78}, {"011010101", 79}, {"011010110", 80}, {"011010111", 81},                \
    {"011011000", 82}, {"011011001", 83}, {"011011010", 84}, {"011011011", 85},                \
    {"010011000", 86}, {"010011001", 87}, {"010011010", 88}, {"011000", 89}, {"010011011", 90}

#define FAX_BLACK_CODES                                                                        \
    {"0000110111", 0}, {"010", 1}, {"11", 2}, {"10", 3}, {"011", 4}, {"0011", 5},              \
    {"0010", 6}, {"00011", 7}, {"000101", 8}, {"000100", 9}, {"0000100", 10},                  \
    {"0000101", 11}, {"0000111", 12}, {"00000100", 13}, {"00000111", 14},                      \
    {"000011000", 15}, {"0000010111", 16}, {"0000011000", 17}, {"0000001000", 18},             \
    {"00001100111", 19}, {"00001101000", 20}, {"00001101100", 21}, {"00000110111", 22},        \
    {"00000101000", 23}, {"00000010111", 24}, {"00000011000", 25}, {"000011001010", 26},       \
    {"000011001011", 27}, {"000011001100", 28}, {"000011001101", 29}, {"000001101000", 30},    \
    {"000001101001", 31}, {"000001101010", 32}, {"000001101011", 33}, {"000011010010", 34},    \
    {"000011010011", 35}, {"000011010100", 36}, {"000011010101", 37}, {"000011010110", 38},    \
    {"000011010111", 39}, {"000001101100", 40}, {"000001101101", 41}, {"000011011010", 42},    \
    {"000011011011", 43}, {"000001010100", 44}, {"000001010101", 45}, {"000001010110", 46},    \
    {"000001010111", 47}, {"000001100100", 48}, {"000001100101", 49}, {"000001010010", 50},    \
    {"000001010011", 51}, {"000000100100", 52}, {"000000110111", 53}, {"000000111000", 54},    \
    {"000000100111", 55}, {"000000101000", 56}, {"000001011000", 57}, {"000001011001", 58},    \
    {"000000101011", 59}, {"000000101100", 60}, {"000001011010", 61}, {"000001100110", 62},    \
    {"000001100111", 63},                                                                      \
    {"0000001111", 64}, {"000011001000", 65}, {"000011001001", 66}, {"000001011011", 67},      \
    {"000000110011", 68}, {"000000110100", 69}, {"000000110101", 70}, {"0000001101100", 71},   \
    {"0000001101101", 72}, {"0000001001010", 73}, {"0000001001011", 74},                       \
    {"0000001001100", 75}, {"0000001001101", 76}, {"0000001110010", 77},                       \
    {"0000001110011", 78}, {"0000001110100", 79}, {"0000001110101", 80},                       \
    {"0000001110110", 81}, {"0000001110111", 82}, {"0000001010010", 83},                       \
    {"0000001010011", 84}, {"0000001010100", 85}, {"0000001010101", 86},                       \
    {"0000001011010", 87}, {"0000001011011", 88}, {"0000001100100", 89},                       \
    {"0000001100101", 90}

// Shared by both colours: extended make-up words 1792 to 2560, then EOL.
#define FAX_SHARED_CODES                                                                       \
    {"00000001000", 91}, {"00000001100", 92}, {"00000001101", 93}, {"000000010010", 94},       \
    {"000000010011", 95}, {"000000010100", 96}, {"000000010101", 97}, {"000000010110", 98},    \
    {"000000010111", 99}, {"000000011100", 100}, {"000000011101", 101},                        \
    {"000000011110", 102}, {"000000011111", 103}, {"000000000001", kEolIndex}

constexpr CodeWord kWhite[] = {FAX_WHITE_CODES, FAX_SHARED_CODES};
constexpr CodeWord kBlack[] = {FAX_BLACK_CODES, FAX_SHARED_CODES};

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

template <std::size_t N>
constexpr std::array<uint8_t, kCodeIndexes> make_lengths(const CodeWord (&codes)[N]) {
    std::array<uint8_t, kCodeIndexes> lengths{};
    for (const CodeWord &c : codes) lengths[c.index] = static_cast<uint8_t>(length_of(c.bits));
    return lengths;
}

// Enters each word's index at every pattern it begins. Fails to compile when
// two words claim one pattern, or a pattern with a 1 in its first eight bits
// stays unclaimed: both would mean a mistyped list.
template <int Bits, std::size_t N>
constexpr std::array<uint8_t, (1u << Bits)> make_lookup(const CodeWord (&codes)[N]) {
    std::array<uint8_t, (1u << Bits)> table{};
    std::array<bool, (1u << Bits)> claimed{};
    for (const CodeWord &c : codes) {
        int len = length_of(c.bits);
        uint32_t first = value_of(c.bits) << (Bits - len);
        for (uint32_t p = first; p < first + (1u << (Bits - len)); ++p) {
            if (claimed[p]) throw "two code words begin the same pattern";
            claimed[p] = true;
            table[p] = static_cast<uint8_t>(c.index);
        }
    }
    for (uint32_t p = 1u << (Bits - 8); p < (1u << Bits); ++p)
        if (!claimed[p]) throw "a pattern with a 1 in its first eight bits has no code word";
    return table;
}

constexpr auto kWhiteLengths = make_lengths(kWhite);
constexpr auto kBlackLengths = make_lengths(kBlack);
constexpr auto kWhiteLookup = make_lookup<12>(kWhite);
constexpr auto kBlackLookup = make_lookup<13>(kBlack);

// Run length and code length in one entry: run << 4 | length.
template <std::size_t Size>
constexpr std::array<uint16_t, Size> make_run_codes(const std::array<uint8_t, Size> &lookup,
                                                    const std::array<uint8_t, kCodeIndexes> &lengths) {
    std::array<uint16_t, Size> table{};
    for (std::size_t p = 0; p < Size; ++p) {
        int i = lookup[p];
        int run = i < 64 ? i : (i - 63) * 64;
        table[p] = static_cast<uint16_t>(run << 4 | lengths[i]);
    }
    return table;
}

static_assert(sizeof(kWhite) / sizeof(kWhite[0]) == 105, "every white code index once");
static_assert(sizeof(kBlack) / sizeof(kBlack[0]) == 105, "every black code index once");

}  // namespace

const CodeWord kWhiteCodes[] = {FAX_WHITE_CODES, FAX_SHARED_CODES};
const int kWhiteCodeCount = sizeof(kWhiteCodes) / sizeof(kWhiteCodes[0]);
const CodeWord kBlackCodes[] = {FAX_BLACK_CODES, FAX_SHARED_CODES};
const int kBlackCodeCount = sizeof(kBlackCodes) / sizeof(kBlackCodes[0]);

extern const std::array<uint8_t, kCodeIndexes> whiteCodeLength = kWhiteLengths;
extern const std::array<uint8_t, kCodeIndexes> blackCodeLength = kBlackLengths;
extern const std::array<uint8_t, 4096> whiteLookup = kWhiteLookup;
extern const std::array<uint8_t, 8192> blackLookup = kBlackLookup;
extern const std::array<uint16_t, 4096> whiteRunCodes = make_run_codes(kWhiteLookup, kWhiteLengths);
extern const std::array<uint16_t, 8192> blackRunCodes = make_run_codes(kBlackLookup, kBlackLengths);
extern const std::array<uint8_t, 8> leftMask = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};

}  // namespace fax
