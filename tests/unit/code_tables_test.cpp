// The module's code word lists and the tables derived from them, against the
// code words typed for the test writer.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Fax/decode/code_tables.h"
#include "tests/support/mh_writer.h"

namespace {

using faxtest::T4Code;

// Code index to code word, from the writer's T.4 lists.
std::map<int, std::string> t4_words(bool white) {
    std::map<int, std::string> words;
    for (const T4Code &c : white ? faxtest::t4_white_terminating() : faxtest::t4_black_terminating())
        words[c.run] = c.bits;
    for (const T4Code &c : white ? faxtest::t4_white_makeup() : faxtest::t4_black_makeup())
        words[63 + c.run / 64] = c.bits;
    for (const T4Code &c : faxtest::t4_extended_makeup()) words[63 + c.run / 64] = c.bits;
    words[fax::kEolIndex] = faxtest::kT4Eol;
    return words;
}

struct Colour {
    const char *name;
    bool white;
    const fax::CodeWord *codes;
    int count;
    const std::array<uint8_t, fax::kCodeIndexes> &lengths;
    int lookupBits;
    const uint8_t *lookup;
};

std::vector<Colour> colours() {
    return {{"white", true, fax::kWhiteCodes, fax::kWhiteCodeCount, fax::whiteCodeLength, 12,
             fax::whiteLookup.data()},
            {"black", false, fax::kBlackCodes, fax::kBlackCodeCount, fax::blackCodeLength, 13,
             fax::blackLookup.data()}};
}

std::string pattern_bits(uint32_t p, int bits) {
    std::string s;
    for (int i = bits - 1; i >= 0; --i) s += (p >> i) & 1 ? '1' : '0';
    return s;
}

TEST(CodeTables, ListsHoldEveryT4CodeWordOnce) {
    for (const Colour &c : colours()) {
        std::map<int, std::string> expected = t4_words(c.white);
        ASSERT_EQ(expected.size(), 105u);
        ASSERT_EQ(c.count, 105) << c.name;
        std::map<int, std::string> seen;
        for (int i = 0; i < c.count; ++i) {
            EXPECT_TRUE(seen.emplace(c.codes[i].index, c.codes[i].bits).second)
                << c.name << " index " << c.codes[i].index << " twice";
        }
        EXPECT_EQ(seen, expected) << c.name;
    }
}

TEST(CodeTables, LengthsAreTheCodeWordLengths) {
    for (const Colour &c : colours()) {
        std::map<int, std::string> words = t4_words(c.white);
        for (int i = 0; i < fax::kCodeIndexes; ++i) {
            size_t expected = words.count(i) ? words[i].size() : 0;
            EXPECT_EQ(c.lengths[static_cast<size_t>(i)], expected) << c.name << " index " << i;
        }
    }
}

// Every pattern with a 1 among its first eight bits begins with the code word
// its entry names; patterns of eight 0 bits hold EOL where they begin with it,
// else 0.
TEST(CodeTables, LookupNamesTheCodeWordEachPatternBeginsWith) {
    for (const Colour &c : colours()) {
        std::map<int, std::string> words = t4_words(c.white);
        const uint32_t patterns = 1u << c.lookupBits;
        for (uint32_t p = 0; p < patterns; ++p) {
            std::string bits = pattern_bits(p, c.lookupBits);
            int index = c.lookup[p];
            if (bits.compare(0, 8, "00000000") == 0) {
                int expected = bits.compare(0, 12, faxtest::kT4Eol) == 0 ? fax::kEolIndex : 0;
                ASSERT_EQ(index, expected) << c.name << " pattern " << bits;
                continue;
            }
            ASSERT_TRUE(words.count(index)) << c.name << " pattern " << bits << " index " << index;
            ASSERT_EQ(bits.compare(0, words[index].size(), words[index]), 0)
                << c.name << " pattern " << bits << " names " << words[index];
        }
    }
}

TEST(CodeTables, LeftMaskKeepsTheTopBits) {
    for (int i = 0; i < 8; ++i) EXPECT_EQ(fax::leftMask[static_cast<size_t>(i)], static_cast<uint8_t>(0xFF00 >> i) & 0xFF) << i;
}

}  // namespace
