/*
 * Compares two decodings of a page and reports the differing rows as ranges and a count, and
 * whether one page is the negative of the other. The two may cut their bands at different rows:
 * compare_rows walks the first and draws a new band from the second once the wanted row lies past
 * the one it holds.
 */
#include "source/row_comparison.h"

#include <string>

namespace {

void add_row(std::vector<RowRange> &ranges, uint32_t row) {
    // Rows arrive in rising order, so only the last range can grow: 4, 5, 9 become 4-5 and 9.
    if (!ranges.empty() && ranges.back().last + 1 == row) ranges.back().last = row;
    else ranges.push_back({row, row});
}

}  // namespace

bool same_row(const uint8_t *a, const uint8_t *b, uint32_t width, bool inverted) {
    uint8_t flip = inverted ? 0xFF : 0x00;
    uint32_t whole = width / 8;
    for (uint32_t i = 0; i < whole; ++i)
        if ((a[i] ^ flip) != b[i]) return false;
    // Keeps the leading width % 8 bits: width 12 gives 0xF0.
    uint8_t mask = uint8_t(0xFF00 >> (width % 8));
    return width % 8 == 0 || (((a[whole] ^ flip) ^ b[whole]) & mask) == 0;
}

RowComparison compare_rows(PageRows &module, PageRows &other) {
    RowComparison c;
    uint32_t inverse = 0, width = module.facts().width, height = module.facts().height;
    while (module.next()) {
        const RowBand &mine = module.band();
        for (uint32_t i = 0; i < mine.count;) {
            const RowBand &theirs = other.band();
            uint32_t y = mine.first + i;
            if (y >= theirs.first + theirs.count) {
                if (!other.next()) throw FaxError("page " + std::to_string(module.index() + 1) + ": the rows to compare with ended early");
                continue;
            }
            const uint8_t *a = mine.top_down_row(i), *b = theirs.top_down_row(y - theirs.first);
            ++i;
            if (same_row(a, b, width, false)) continue;
            add_row(c.differingRows, y + 1);
            ++c.differingRowCount;
            inverse += same_row(a, b, width, true);
        }
    }
    // The module paints every page as white-is-zero; where libtiff reads
    // the page's photometric tag otherwise, the whole page is the negative.
    c.inverted = inverse && inverse == height;
    return c;
}
