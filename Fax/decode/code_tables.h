// Modified Huffman code tables, derived at compile time from the code word
// lists of T.4.
//
// A code index names one code word of one colour: 0 to 63 the terminating
// words, 64 to 90 the make-up words for 64 to 1728, 91 to 103 the extended
// make-up words for 1792 to 2560 (shared by both colours), 104 EOL. From 64
// on, an index stands for a run of (index - 63) x 64.
#pragma once

#include <stdint.h>

#include <array>

namespace fax {

constexpr int kEolIndex = 104;

struct CodeWord {
    const char *bits;  // as written in T.4, first bit first
    int index;
};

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

inline constexpr CodeWord kWhiteCodes[] = {FAX_WHITE_CODES, FAX_SHARED_CODES};
inline constexpr CodeWord kBlackCodes[] = {FAX_BLACK_CODES, FAX_SHARED_CODES};
#undef FAX_WHITE_CODES
#undef FAX_BLACK_CODES
#undef FAX_SHARED_CODES

// The tables the decoder reads, by the window's top 12 (white) or 13 (black)
// bits. An entry is 16 bits, so both stay in the first-level cache:
//   a terminating word:  run << 4 | length (run 0 to 63)
//   a make-up word:      kSlowCode | run / 64 << 4 | length
//   eight 0 bits first:  kSlowCode (length 0): the row ends there; EOL is one
//                        of these patterns
// so that a terminating word costs one load, one test and one shift.
constexpr int kWhiteLookupBits = 12;
constexpr int kBlackLookupBits = 13;
constexpr uint16_t kSlowCode = 0x8000;

extern const std::array<uint16_t, 1u << kWhiteLookupBits> whiteRunCodes;
extern const std::array<uint16_t, 1u << kBlackLookupBits> blackRunCodes;

// A white and a black terminating word together, by the window's top 12
// bits, where both fit: white run | black run << 6 | their length << 12;
// 0 where they do not.
extern const std::array<uint16_t, 1u << kWhiteLookupBits> pairRunCodes;
constexpr int kPairLookupBits = kWhiteLookupBits;

// The white code words themselves by code index (0 to 63 terminating, 64 to
// 103 make-up): value << 4 | length, to recognise a row of one white run.
extern const std::array<uint16_t, kEolIndex> whiteCodeWords;

constexpr int code_length(uint32_t entry) { return static_cast<int>(entry & 15u); }
// The run of a terminating or make-up entry.
constexpr int32_t code_run(uint32_t entry) {
    return static_cast<int32_t>(entry & kSlowCode ? (entry >> 4 & 63u) << 6 : entry >> 4);
}

}  // namespace fax
