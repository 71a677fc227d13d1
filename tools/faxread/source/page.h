// A page as it flows from a page source to the writers: its facts as the
// module reports them and its decoded rows.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "io/errors.h"
#include "source/page_metadata.h"

struct Rational {
    uint32_t numerator = 0;
    uint32_t denominator = 1;
    double value() const { return denominator ? double(numerator) / denominator : 0.0; }
};

// What the module reports for one page: its tag record and its DIB header.
struct PageFacts {
    uint32_t width = 0, height = 0;
    Rational xResolution, yResolution;
    uint32_t resolutionUnit = 0;  // 1 none, 2 inch, 3 centimetre
    bool resolutionTagged = true;  // the page's directory holds both resolutions (else they are the module's default)
    uint32_t compression = 0, t4Options = 0, fillOrder = 0, strips = 0, rowsPerStrip = 0, photometric = 0;
    uint16_t dibBitCount = 0;
    uint32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
    std::vector<uint8_t> dibHeader;  // BITMAPINFOHEADER and colour table, as handed over
};

// Rows from 1, top-down, as ranges of consecutive rows.
struct RowRange {
    uint32_t first, last;
};

// Which decoder turns a page's coded data into rows.
enum class Decoder { Module, Libtiff, None };

// A decoded page in the module's layout whoever decoded it: DIB rows,
// bottom-up, each row padded to 4 bytes, a 1 bit white.
struct PageImage {
    uint32_t index = 0;  // from 0
    PageFacts facts;
    Decoder decodedBy = Decoder::Module;
    uint32_t stride = 0;
    std::vector<uint8_t> rows;
    PageMetadata metadata;  // read only when the output carries it
    // Clockwise degrees (0, 90, 180, 270) that stand the page upright: a PDF
    // page states it in /Rotate, its pixels untouched; formats that cannot
    // state it get the pixels turned instead, and 0 here.
    uint32_t turn = 0;

    const uint8_t *top_down_row(uint32_t y) const { return rows.data() + size_t(facts.height - 1 - y) * stride; }
};

inline uint32_t dib_stride(uint32_t width) { return (width + 31) / 32 * 4; }
