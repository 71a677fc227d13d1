// The page's notes of rows that did not decode cleanly: ranges of rows,
// each row once, joined when they outgrow the report.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Fax/decode/damage_notes.h"

namespace {

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

Ranges ranges_of(const FaxPageDamage &d) {
    Ranges out;
    for (uint32_t i = 0; i < d.rangeCount; ++i) out.emplace_back(d.ranges[i].first, d.ranges[i].last);
    return out;
}

TEST(DamageNotes, RowsGatherIntoRangesInOrder) {
    struct Case {
        const char *name;
        std::vector<uint32_t> rows;
        Ranges ranges;
        uint32_t count;
    };
    const Case cases[] = {
        {"one row", {224}, {{224, 224}}, 1},
        {"a band", {224, 225, 226, 227}, {{224, 227}}, 4},
        {"apart", {5, 9, 2}, {{2, 2}, {5, 5}, {9, 9}}, 3},
        {"grown at the front", {10, 9, 8}, {{8, 10}}, 3},
        {"a gap filled joins two", {3, 5, 4}, {{3, 5}}, 3},
        {"again after a seek", {7, 8, 9, 7, 8, 9, 10}, {{7, 10}}, 4},
        {"row 0 and the last row", {0, 0xFFFFFFFEu}, {{0, 0}, {0xFFFFFFFEu, 0xFFFFFFFEu}}, 2},
    };
    for (const Case &c : cases) {
        FaxPageDamage d{};
        for (uint32_t row : c.rows) fax::note_damaged_row(d, row, FAX_DAMAGE_SHORT, true);
        EXPECT_EQ(ranges_of(d), c.ranges) << c.name;
        EXPECT_EQ(d.rows, c.count) << c.name;
        EXPECT_EQ(d.joined, 0u) << c.name;
    }
}

TEST(DamageNotes, KindsAddUpAndTheLastRowTellsTheResynchronisation) {
    FaxPageDamage d{};
    fax::note_damaged_row(d, 4, FAX_DAMAGE_LONG, false);
    fax::note_damaged_row(d, 5, FAX_DAMAGE_SHORT, true);
    EXPECT_EQ(d.kinds, FAX_DAMAGE_LONG | FAX_DAMAGE_SHORT);
    EXPECT_EQ(d.resynchronised, 1u);
    fax::note_damaged_row(d, 90, FAX_DAMAGE_DATA_END, false);
    EXPECT_EQ(d.resynchronised, 0u);
    fax::forget_damage(d);
    EXPECT_EQ(d.rows, 0u);
    EXPECT_EQ(d.rangeCount, 0u);
    EXPECT_EQ(d.kinds, 0u);
}

// More separate rows than ranges: each later one joins its nearest range;
// the ranges still cover every row noted.
TEST(DamageNotes, TooManyRangesJoinTheNearest) {
    FaxPageDamage d{};
    for (uint32_t i = 0; i < FAX_DAMAGE_RANGES; ++i) fax::note_damaged_row(d, 100 * i, FAX_DAMAGE_LONG, false);
    EXPECT_EQ(d.joined, 0u);
    fax::note_damaged_row(d, 130, FAX_DAMAGE_LONG, false);   // 30 after 100, 70 before 200
    fax::note_damaged_row(d, 5000, FAX_DAMAGE_LONG, false);  // past the last
    fax::note_damaged_row(d, 120, FAX_DAMAGE_LONG, false);   // inside the joined gap: taken as noted
    EXPECT_EQ(d.joined, 1u);
    EXPECT_EQ(d.rangeCount, static_cast<uint32_t>(FAX_DAMAGE_RANGES));
    EXPECT_EQ(d.rows, FAX_DAMAGE_RANGES + 2u);
    EXPECT_EQ(d.ranges[1].first, 100u);
    EXPECT_EQ(d.ranges[1].last, 130u);
    EXPECT_EQ(d.ranges[FAX_DAMAGE_RANGES - 1].last, 5000u);
}

}  // namespace
