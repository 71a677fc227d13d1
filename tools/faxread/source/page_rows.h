// A decoded page as it flows from a page source to the writers: its facts
// and its rows, top-down, a band at a time, so that no page is held whole
// unless a user needs it so (text recognition). Bands are in the module's
// layout, bottom-up within the band, each row padded to 4 bytes, a 1 bit white.
#pragma once

#include <stdint.h>

#include <functional>
#include <vector>

#include "source/page.h"

struct RowBand {
    uint32_t first = 0;  // the page's row (top-down, from 0) of the band's top row
    uint32_t count = 0;
    uint32_t stride = 0;
    std::vector<uint8_t> rows;  // count rows, the band's top row last

    const uint8_t *top_down_row(uint32_t i) const { return rows.data() + size_t(count - 1 - i) * stride; }
};

// About this much of a page at a time.
constexpr size_t kBandBytes = size_t(1) << 20;
// libtiff decodes a page up to this size whole, as it always has, falling
// back to the module on any complaint; a larger one is read through once to
// learn whether libtiff gets to its end, then again band by band.
constexpr uint64_t kWholePageBytes = uint64_t(16) << 20;

class PageRows {
public:
    // Fills the next rows of the page, bottom-up into dest (rows slots, stride
    // apart, zeroed), the first of them in the last slot.
    using Fill = std::function<void(uint8_t *dest, uint32_t rows)>;

    // bandRows: the rows of a band; 0 for about kBandBytes.
    PageRows(uint32_t index, PageFacts facts, Decoder decodedBy, PageMetadata metadata, Fill fill, uint32_t bandRows = 0);
    // A page decoded whole, handed out as one band.
    explicit PageRows(PageImage whole);

    uint32_t index() const { return index_; }
    const PageFacts &facts() const { return facts_; }
    Decoder decoded_by() const { return decodedBy_; }
    const PageMetadata &metadata() const { return metadata_; }
    // Clockwise degrees that stand the page upright (PageImage::turn).
    uint32_t turn() const { return turn_; }
    uint32_t stride() const { return dib_stride(facts_.width); }

    // The next band of at most maxRows rows (a band as made when 0); false
    // once every row has been handed out.
    bool next(uint32_t maxRows = 0);
    const RowBand &band() const { return band_; }
    uint32_t rows_left() const { return facts_.height - handedOut_; }
    // Decodes the rows not yet handed out, keeping none (an audit decodes every row).
    void read_through() {
        while (next()) {
        }
    }
    // The whole page at once (for text recognition), before any band.
    PageImage gather();

private:
    uint32_t index_;
    PageFacts facts_;
    Decoder decodedBy_;
    PageMetadata metadata_;
    Fill fill_;
    uint32_t bandRows_;
    uint32_t handedOut_ = 0;
    bool whole_ = false;
    uint32_t turn_ = 0;  // band_ holds the whole page, handed out at the first next()
    RowBand band_;
};

// How many rows make a band of about kBandBytes (every row when they are empty).
uint32_t band_rows(uint32_t stride, uint32_t height);
