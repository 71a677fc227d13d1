// The module's rows of a page against another decoder's, row by row.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "source/page.h"
#include "source/page_rows.h"

// Rows from 1, top-down, as ranges of consecutive rows.
struct RowRange {
    uint32_t first, last;
};

struct RowComparison {
    std::string error;  // why the other rows could not be had; nothing compared
    std::vector<RowRange> differingRows;
    uint32_t differingRowCount = 0;
    bool inverted = false;  // every row differs, each the inverse of the other's
};

// Whether the first width pixels of two rows agree; inverted: each pixel of
// a the opposite of b's. Pixels past the width are padding, whatever each
// decoder leaves there.
bool same_row(const uint8_t *a, const uint8_t *b, uint32_t width, bool inverted);
// Two decodings of one page, of one size, band by band as each comes.
RowComparison compare_rows(PageRows &module, PageRows &other);
