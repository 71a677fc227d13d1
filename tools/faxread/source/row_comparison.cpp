#include "source/row_comparison.h"

namespace {

void add_row(std::vector<RowRange> &ranges, uint32_t row) {
    if (!ranges.empty() && ranges.back().last + 1 == row) ranges.back().last = row;
    else ranges.push_back({row, row});
}

}  // namespace

bool same_row(const uint8_t *a, const uint8_t *b, uint32_t width, bool inverted) {
    uint8_t flip = inverted ? 0xFF : 0x00;
    uint32_t whole = width / 8;
    for (uint32_t i = 0; i < whole; ++i)
        if ((a[i] ^ flip) != b[i]) return false;
    uint8_t mask = uint8_t(0xFF00 >> (width % 8));
    return width % 8 == 0 || (((a[whole] ^ flip) ^ b[whole]) & mask) == 0;
}

RowComparison compare_rows(const PageImage &module, const PageImage &other) {
    RowComparison c;
    uint32_t inverse = 0;
    for (uint32_t y = 0; y < module.facts.height; ++y) {
        const uint8_t *mine = module.top_down_row(y), *theirs = other.top_down_row(y);
        if (same_row(mine, theirs, module.facts.width, false)) continue;
        add_row(c.differingRows, y + 1);
        ++c.differingRowCount;
        inverse += same_row(mine, theirs, module.facts.width, true);
    }
    // The module paints every page as white-is-zero; where libtiff reads
    // the page's photometric tag otherwise, the whole page is the negative.
    c.inverted = inverse && inverse == module.facts.height;
    return c;
}
