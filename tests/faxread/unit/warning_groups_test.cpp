// A file's warnings gathered by kind: one line a kind with its pages'
// ranges and count, in the order each kind first came.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/warning_groups.h"

namespace {

std::vector<std::string> lines_of(const WarningGroups &g) {
    SpooledList list;
    g.put_into(list);
    std::vector<std::string> lines;
    list.for_each([&](const std::string &line) { lines.push_back(line); });
    return lines;
}

std::string on_page(uint32_t page, const std::string &what) { return "a.fax: page " + std::to_string(page) + ": " + what; }

TEST(WarningGroups, RepeatsBecomeOneLineWithRangesAndCount) {
    WarningGroups g;
    for (uint32_t p = 2; p <= 6; ++p) g.add(on_page(p, "empty page"));
    g.add(on_page(7, "truncated"));
    g.add("a.fax: the chain loops");
    for (uint32_t p : {8u, 9u, 12u}) g.add(on_page(p, "empty page"));
    g.add("a.fax: the chain loops");
    EXPECT_EQ(lines_of(g), (std::vector<std::string>{"a.fax: pages 2-6, 8-9, 12 (8 pages): empty page",
                                                     "a.fax: page 7: truncated", "a.fax: the chain loops (2 times)"}));
}

// "page" elsewhere in the text, or without a number, is no page number.
TEST(WarningGroups, OnlyAPageNumberBeforeAColonCounts) {
    WarningGroups g;
    g.add("a.fax: page 3 of 2: gone");
    g.add("a.fax: page 4: the page 9: here");
    g.add("a.fax: page 5: the page 9: here");
    EXPECT_EQ(lines_of(g), (std::vector<std::string>{"a.fax: page 3 of 2: gone", "a.fax: pages 4-5 (2 pages): the page 9: here"}));
}

TEST(WarningGroups, ManyRangesAreCountedPastTwenty) {
    WarningGroups g;
    for (uint32_t p = 1; p <= 100; p += 2) g.add(on_page(p, "odd"));
    std::vector<std::string> lines = lines_of(g);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("pages 1, 3, 5, "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(", 39 and 30 more ranges (50 pages): odd"), std::string::npos) << lines[0];
}

// A different warning on every page is kept, past a thousand kinds as it came.
TEST(WarningGroups, KindsPastTheBoundStayOneALine) {
    WarningGroups g;
    for (uint32_t p = 1; p <= 1500; ++p) g.add(on_page(p, "row " + std::to_string(p) + " short"));
    std::vector<std::string> lines = lines_of(g);
    ASSERT_EQ(lines.size(), 1500u);
    EXPECT_EQ(lines[0], on_page(1, "row 1 short"));
    EXPECT_EQ(lines[1499], on_page(1500, "row 1500 short"));
}

}  // namespace
