// A whole page handed out as a page source hands out its rows: a band of
// at most `rows` rows a call, for tests of what takes pages band by band.
#pragma once

#include <stdint.h>

#include <cstring>
#include <memory>

#include "source/page_rows.h"

inline PageRows in_bands(const PageImage &whole, uint32_t rows) {
    auto next = std::make_shared<uint32_t>(0);
    return PageRows(whole.index, whole.facts, whole.decodedBy, whole.metadata, [whole, next](uint8_t *dest, uint32_t n) {
        for (uint32_t r = 0; r < n; ++r)
            std::memcpy(dest + size_t(n - 1 - r) * whole.stride, whole.top_down_row(*next + r), whole.stride);
        *next += n;
    }, rows);
}
