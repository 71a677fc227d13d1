/*
 * Keeps damaged rows as ascending, separate ranges: a row next to a range extends it, ranges that
 * meet merge, and a full array stretches a neighbour instead.
 */
#include "Fax/decode/damage_notes.h"

#include <string.h>

namespace fax {

namespace {

void remove_range(FaxPageDamage &d, uint32_t i) {
    memmove(d.ranges + i, d.ranges + i + 1, (d.rangeCount - i - 1) * sizeof d.ranges[0]);
    --d.rangeCount;
}

// Needs a free slot, which the caller checks; i == rangeCount appends.
void insert_range(FaxPageDamage &d, uint32_t i, uint32_t row) {
    memmove(d.ranges + i + 1, d.ranges + i, (d.rangeCount - i) * sizeof d.ranges[0]);
    d.ranges[i] = FaxRowRange{row, row};
    ++d.rangeCount;
}

// With every range in use, the row joins the range nearest to it.
void join_nearest(FaxPageDamage &d, uint32_t i, uint32_t row) {
    // Ranges may now cover rows never noted: with 10-12 and 20-20, row 15 is 3 from one and 5 from
    // the other, giving 10-15.
    d.joined = 1;
    FaxRowRange *r = d.ranges;
    const uint32_t n = d.rangeCount;
    if (i == n) {
        r[n - 1].last = row;
    } else if (i == 0) {
        r[0].first = row;
    } else if (row - r[i - 1].last <= r[i].first - row) {
        r[i - 1].last = row;
    } else {
        r[i].first = row;
    }
}

}  // namespace

void note_damaged_row(FaxPageDamage &d, uint32_t row, uint32_t kind, bool resynchronised) {
    d.kinds |= kind;
    // Tells of the latest call only, while kinds accumulate.
    d.resynchronised = resynchronised ? 1u : 0u;
    FaxRowRange *r = d.ranges;
    // The first range that ends at the row before or later.
    uint32_t i = 0;
    while (i < d.rangeCount && static_cast<uint64_t>(r[i].last) + 1 < row) ++i;
    if (i < d.rangeCount && r[i].first <= row && row <= r[i].last) return;
    ++d.rows;
    if (i < d.rangeCount && static_cast<uint64_t>(r[i].last) + 1 == row) {
        r[i].last = row;
        // Row 5 between 3-4 and 6-8 leaves one range, 3-8.
        if (i + 1 < d.rangeCount && r[i + 1].first == row + 1) {
            r[i].last = r[i + 1].last;
            remove_range(d, i + 1);
        }
    } else if (i < d.rangeCount && r[i].first == row + 1) {
        // No merge backwards is needed: a range ending at row - 1 would have stopped the search
        // earlier.
        r[i].first = row;
    } else if (d.rangeCount < FAX_DAMAGE_RANGES) {
        insert_range(d, i, row);
    } else {
        join_nearest(d, i, row);
    }
}

}  // namespace fax
