// Modified Huffman code tables, derived from the code word lists of T.4.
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
constexpr int kCodeIndexes = 112;

struct CodeWord {
    const char *bits;  // as written in T.4, first bit first
    int index;
};

// The lists themselves, for tests that check them word by word.
extern const CodeWord kWhiteCodes[];
extern const int kWhiteCodeCount;
extern const CodeWord kBlackCodes[];
extern const int kBlackCodeCount;

extern const std::array<uint8_t, kCodeIndexes> whiteCodeLength;
extern const std::array<uint8_t, kCodeIndexes> blackCodeLength;
extern const std::array<uint8_t, 4096> whiteLookup;  // by the window's top 12 bits
extern const std::array<uint8_t, 8192> blackLookup;  // by the window's top 13 bits
extern const std::array<uint8_t, 8> leftMask;

// The lookups joined with their lengths, so that a code word costs one load:
// each entry is the run length (64 or more: a make-up word) << 4 | the code
// word's length.
extern const std::array<uint16_t, 4096> whiteRunCodes;
extern const std::array<uint16_t, 8192> blackRunCodes;        // the i top bits of a byte

}  // namespace fax
