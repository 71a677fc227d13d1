// The module's code word lists and the lookup tables the decoder reads,
// against the code words typed for the test writer.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Fax/decode/code_tables.h"
#include "tests/support/mh_writer.h"

namespace {

using faxtest::T4Code;

// One code word as the tests compare it: its bits as text in reading order, the pixels it stands
// for, and whether another word must follow to complete the run.
struct Word {
    std::string bits;
    int run;
    bool makeUp;
};

// Every code word of a colour from the writer's T.4 lists, EOL apart.
std::vector<Word> t4_words(bool white) {
    std::vector<Word> words;
    for (const T4Code &c : white ? faxtest::t4_white_terminating() : faxtest::t4_black_terminating())
        words.push_back({c.bits, c.run, false});
    for (const T4Code &c : white ? faxtest::t4_white_makeup() : faxtest::t4_black_makeup())
        words.push_back({c.bits, c.run, true});
    // The extended make-up words are the same for both colours, so they join either list.
    for (const T4Code &c : faxtest::t4_extended_makeup()) words.push_back({c.bits, c.run, true});
    return words;
}

TEST(CodeTables, ListsHoldEveryT4CodeWordOnce) {
    struct List {
        bool white;
        const fax::CodeWord *codes;
        size_t count;
    };
    for (List list : {List{true, fax::kWhiteCodes, std::size(fax::kWhiteCodes)},
                      List{false, fax::kBlackCodes, std::size(fax::kBlackCodes)}}) {
        std::map<int, std::string> expected;
        // A terminating run is its own index, 0 to 63, and make-up words follow in steps of 64
        // pixels: run 64 gets 63 + 1 = 64, 1728 gets 90 and 2560 gets 103.
        for (const Word &w : t4_words(list.white)) expected[w.makeUp ? 63 + w.run / 64 : w.run] = w.bits;
        expected[fax::kEolIndex] = faxtest::kT4Eol;
        // 64 terminating, 27 make-up and 13 extended words plus the EOL. Two words sharing an
        // index would overwrite each other in the map and leave fewer than 105.
        ASSERT_EQ(expected.size(), 105u);
        std::map<int, std::string> seen;
        // emplace refuses an index that is already there, so a repeated entry fails here; the map
        // comparison below could not show it.
        for (size_t i = 0; i < list.count; ++i)
            EXPECT_TRUE(seen.emplace(list.codes[i].index, list.codes[i].bits).second)
                << "index " << list.codes[i].index << " twice";
        EXPECT_EQ(seen, expected) << (list.white ? "white" : "black");
    }
}

// The highest of the `bits` low bits comes first, and leading zeros are kept: pattern_bits(5, 4)
// is "0101".
std::string pattern_bits(uint32_t p, int bits) {
    std::string s;
    for (int i = bits - 1; i >= 0; --i) s += (p >> i) & 1 ? '1' : '0';
    return s;
}

// Every pattern gives the run and the length of the code word it begins
// with, flagged when that is a make-up word; a pattern of eight 0 bits (EOL
// among them) gives the flag alone.
TEST(CodeTables, EveryPatternGivesItsCodeWordsRunAndLength) {
    struct Table {
        const char *name;
        bool white;
        int bits;
        const uint16_t *entries;
    };
    for (Table table : {Table{"white", true, fax::kWhiteLookupBits, fax::whiteRunCodes.data()},
                        Table{"black", false, fax::kBlackLookupBits, fax::blackRunCodes.data()}}) {
        std::vector<Word> words = t4_words(table.white);
        for (uint32_t p = 0; p < (1u << table.bits); ++p) {
            std::string bits = pattern_bits(p, table.bits);
            uint16_t e = table.entries[p];
            // This has to come before the search, because no run's code word begins with eight 0
            // bits and the match below would stay null.
            if (bits.compare(0, 8, "00000000") == 0) {
                ASSERT_EQ(e, fax::kSlowCode) << table.name << " pattern " << bits;
                continue;
            }
            const Word *match = nullptr;
            // The search goes on after a match, to prove that no pattern begins with two different
            // words.
            for (const Word &w : words)
                if (bits.compare(0, w.bits.size(), w.bits) == 0) {
                    ASSERT_EQ(match, nullptr) << table.name << " pattern " << bits << " begins two words";
                    match = &w;
                }
            ASSERT_NE(match, nullptr) << table.name << " pattern " << bits;
            ASSERT_EQ(fax::code_length(e), static_cast<int>(match->bits.size())) << table.name << " pattern " << bits;
            ASSERT_EQ(fax::code_run(e), match->run) << table.name << " pattern " << bits;
            ASSERT_EQ((e & fax::kSlowCode) != 0, match->makeUp) << table.name << " pattern " << bits;
            if (!match->makeUp) {
                // The shift needs no mask, which holds only while a terminating entry has nothing
                // set above its run.
                ASSERT_EQ(e >> 4, match->run) << "a terminating run is the entry shifted";
            }
        }
    }
}

// A white terminating word and a black one behind it, where both end inside
// the pattern's 12 bits; 0 elsewhere.
TEST(CodeTables, PairPatternsGiveBothRunsAndTheirLength) {
    std::vector<Word> white = t4_words(true), black = t4_words(false);
    // A word longer than the remaining bits cannot compare equal, so one that the pattern cuts off
    // counts as no match.
    auto first = [](const std::vector<Word> &words, const std::string &bits) -> const Word * {
        for (const Word &w : words)
            if (bits.compare(0, w.bits.size(), w.bits) == 0) return &w;
        return nullptr;
    };
    int pairs = 0;
    for (uint32_t p = 0; p < (1u << fax::kPairLookupBits); ++p) {
        std::string bits = pattern_bits(p, fax::kPairLookupBits);
        // 0 is free to mean "no pair", since a real pair has a length of at least one bit in its
        // upper part.
        uint32_t expected = 0;
        const Word *w = first(white, bits);
        if (w && !w->makeUp) {
            // The white run sits in bits 0 to 5, the black run in bits 6 to 11 and the joint
            // length from bit 12. For 011110 followed by anything, white 2 (0111) and black 3 (10)
            // give 2 | 3 << 6 | 6 << 12 = 0x60C2.
            const Word *b = first(black, bits.substr(w->bits.size()));
            if (b && !b->makeUp)
                expected = static_cast<uint32_t>(w->run | b->run << 6) | static_cast<uint32_t>(w->bits.size() + b->bits.size()) << 12;
        }
        ASSERT_EQ(fax::pairRunCodes[p], expected) << "pattern " << bits;
        pairs += expected != 0;
    }
    EXPECT_GT(pairs, 2048) << "most patterns begin with a pair";
}

TEST(CodeTables, WhiteCodeWordsAreTheListsWords) {
    std::map<int, std::string> words;
    for (const Word &w : t4_words(true)) words[w.makeUp ? 63 + w.run / 64 : w.run] = w.bits;
    // Equal sizes also keep the indexes below inside the array, as they run from 0 to 103 without
    // the EOL.
    ASSERT_EQ(words.size(), fax::whiteCodeWords.size());
    for (const auto &[index, bits] : words) {
        uint32_t e = fax::whiteCodeWords[static_cast<size_t>(index)];
        // The code's bits lie above the low four bits of the entry. Printing them at the stored
        // length brings back leading zeros, as in white 0, "00110101".
        EXPECT_EQ(pattern_bits(e >> 4, fax::code_length(e)), bits) << "index " << index;
    }
}

}  // namespace
