// Inputs whose outputs would share a name, found with chunks so small that
// every group spans several of them and the chunks take more than one round
// of merging: the same groups and texts as when all fits in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run/output_conflicts.h"

namespace {

// Inputs whose base is the relative field as it is.
InputList inputs_of(const std::vector<std::string> &bases) {
    InputList list;
    for (size_t i = 0; i < bases.size(); ++i) {
        Input in;
        in.shown = "in" + std::to_string(i);
        in.relative = bases[i];
        list.add(in);
    }
    return list;
}

std::string base_of(const Input &in) { return in.relative; }

std::vector<std::string> conflicts(const InputList &inputs, size_t chunkBytes) {
    OutputConflicts found(inputs, base_of, chunkBytes);
    std::vector<std::string> out;
    for (size_t i = 0; i < inputs.size(); ++i) out.push_back(found.of(i));
    return out;
}

TEST(OutputConflicts, GroupsAreFoundAcrossChunksAsInMemory) {
    // Unsorted, with the groups' members far apart; "-" and none meet no other.
    std::vector<std::string> bases = {"b", "a", "c", "-", "a", "", "d", "b", "-", "", "c", "b"};
    for (int i = 0; i < 200; ++i) bases.push_back("x" + std::to_string(i));
    bases.push_back("d");
    const std::string both_a = "in1 and in4 would both be written as a; neither is converted";
    const std::string all_b = "in0, in7 and in11 would all be written as b; none is converted";
    const std::string both_c = "in2 and in10 would both be written as c; neither is converted";
    const std::string both_d = "in6 and in212 would both be written as d; neither is converted";
    std::vector<std::string> expected(bases.size());
    for (size_t i : {1, 4}) expected[i] = both_a;
    for (size_t i : {0, 7, 11}) expected[i] = all_b;
    for (size_t i : {2, 10}) expected[i] = both_c;
    for (size_t i : {6, 212}) expected[i] = both_d;
    InputList inputs = inputs_of(bases);
    // One name a chunk: 213 chunks, merged 64 at a time and then once more.
    for (size_t chunk : {size_t(1), size_t(500), OutputConflicts::kChunkBytes}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(conflicts(inputs, chunk), expected);
    }
}

// A group of many names some and counts the rest; so many inputs in groups
// that their marks leave memory too.
TEST(OutputConflicts, LargeGroupsNameTheirFirstInputsAndCountTheRest) {
    std::vector<std::string> bases(100000, "same");
    for (size_t i = 0; i < 30000; ++i) bases[i * 3 + 1] = "pair" + std::to_string(i / 2);
    InputList inputs = inputs_of(bases);
    OutputConflicts found(inputs, base_of, 64 * 1024);
    EXPECT_EQ(found.inputs_in_conflict(), bases.size());
    std::string shown = "in0, in2, in3, in5, in6, in8, in9, in11, in12, in14, in15, in17, in18, in20, in21, in23, in24, "
                        "in26, in27, in29 and 69,980 more would all be written as same; none is converted";
    for (size_t i : {0, 2, 99999}) EXPECT_EQ(found.of(i), shown) << i;
    EXPECT_EQ(found.of(1), "in1 and in4 would both be written as pair0; neither is converted");
    EXPECT_EQ(found.of(89998), "in89995 and in89998 would both be written as pair14999; neither is converted");
}

// Inputs that would not be converted (files of another kind) are no
// rivals; only inputs whose name meets another's are asked, in any chunking.
TEST(OutputConflicts, OnlyInputsThatTakePartMeet) {
    std::vector<std::string> bases = {"a", "a", "b", "b", "b", "c", "d", "d"};
    std::vector<bool> takesPart = {true, false, true, false, true, true, false, false};
    InputList inputs = inputs_of(bases);
    for (size_t chunk : {size_t(1), OutputConflicts::kChunkBytes}) {
        SCOPED_TRACE(chunk);
        std::vector<size_t> asked;
        OutputConflicts found(inputs, base_of, chunk, [&](size_t i) {
            asked.push_back(i);
            return takesPart[i];
        });
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, (std::vector<size_t>{0, 1, 2, 3, 4, 6, 7})) << "c meets no other name";
        const std::string both_b = "in2 and in4 would both be written as b; neither is converted";
        EXPECT_EQ((std::vector<std::string>{found.of(0), found.of(1), found.of(2), found.of(3), found.of(4), found.of(5),
                                            found.of(6), found.of(7)}),
                  (std::vector<std::string>{"", "", both_b, "", both_b, "", "", ""}));
        EXPECT_EQ(found.inputs_in_conflict(), 2u);
    }
}

}  // namespace
