/*
 * Hands out a page's rows from the top down, either in bands that a fill callback decodes on
 * demand or as one band decoded beforehand. Both kinds keep a count of the rows handed out, which
 * tells what is left and where the next band starts. Rows are taken through next() or, all at
 * once, through gather().
 */
#include "source/page_rows.h"

#include <algorithm>
#include <string>

uint32_t band_rows(uint32_t stride, uint32_t height) {
    if (stride == 0) return std::max<uint32_t>(height, 1);
    // A stride of 216 gives 1048576 / 216 = 4854 rows; one wider than kBandBytes still gets a row,
    // so that next() moves on.
    return uint32_t(std::max<size_t>(kBandBytes / stride, 1));
}

PageRows::PageRows(uint32_t index, PageFacts facts, Decoder decodedBy, PageMetadata metadata, Fill fill,
                   uint32_t bandRows)
    : index_(index), facts_(std::move(facts)), decodedBy_(decodedBy), metadata_(std::move(metadata)),
      fill_(std::move(fill)), bandRows_(bandRows ? bandRows : band_rows(dib_stride(facts_.width), facts_.height)) {}

PageRows::PageRows(PageImage whole)
    : index_(whole.index), facts_(std::move(whole.facts)), decodedBy_(whole.decodedBy),
      metadata_(std::move(whole.metadata)), bandRows_(facts_.height), whole_(true), turn_(whole.turn) {
    band_.stride = whole.stride;
    band_.count = facts_.height;
    band_.rows = std::move(whole.rows);
}

bool PageRows::next(uint32_t maxRows) {
    if (whole_) {
        // Handed out once, as it is: the caller asked for a page's worth.
        whole_ = false;
        handedOut_ = facts_.height;
        return facts_.height > 0;
    }
    uint32_t left = rows_left();
    if (left == 0) {
        band_.count = 0;
        band_.rows.clear();
        return false;
    }
    uint32_t n = std::min(left, maxRows ? maxRows : bandRows_);
    band_.first = handedOut_;
    band_.count = n;
    band_.stride = stride();
    band_.rows.assign(size_t(n) * band_.stride, 0);
    fill_(band_.rows.data(), n);
    handedOut_ += n;
    return true;
}

PageImage PageRows::gather() {
    PageImage image;
    image.index = index_;
    image.facts = facts_;
    image.decodedBy = decodedBy_;
    image.metadata = metadata_;
    image.stride = stride();
    if (whole_) {
        whole_ = false;
        handedOut_ = facts_.height;
        image.rows = std::move(band_.rows);
        return image;
    }
    // A whole page that next() has already given out ends here too: it has no fill_ to decode it
    // again.
    if (handedOut_) throw FaxError("page " + std::to_string(index_ + 1) + ": rows asked for twice");
    image.rows.assign(size_t(image.stride) * facts_.height, 0);
    if (facts_.height) fill_(image.rows.data(), facts_.height);
    handedOut_ = facts_.height;
    return image;
}
