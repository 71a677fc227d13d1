/*
 * Stretches a page whose rows are coarser than its columns by repeating each row a whole number of
 * times. square_pixels() derives the factor, restates the facts that depend on the height and
 * returns a new PageRows whose callback is RepeatedRows::fill. The source page moves into that
 * callback's state and is read forward, band by band, as output rows are asked for.
 */
#include "writers/square.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "io/dib_header.h"

namespace {

void restate_dib_header(PageFacts &f, uint32_t stride) {
    DibInfoHeader h;
    if (!read_dib_info(f.dibHeader.data(), f.dibHeader.size(), &h)) return;
    h.biHeight = int32_t(f.height);
    // Fits 32 bits because square_pixels() has already held the page to kLargestSquaredPage.
    h.biSizeImage = stride * f.height;
    h.biYPelsPerMeter = f.yPelsPerMeter;
    write_dib_info(h, f.dibHeader.data(), f.dibHeader.size());
}

// The page's resolution times the factor, kept exact where 32 bits allow.
Rational times(Rational r, uint32_t factor) {
    uint64_t n = uint64_t(r.numerator) * factor;
    // Halving both sides keeps the ratio: 3000000000/2 times 2 becomes 6000000000/2, then
    // 3000000000/1. Odd values round down, and what still does not fit is capped.
    while (n > UINT32_MAX && r.denominator > 1) {
        n /= 2;
        r.denominator /= 2;
    }
    r.numerator = n > UINT32_MAX ? UINT32_MAX : uint32_t(n);
    return r;
}

constexpr uint64_t kLargestSquaredPage = uint64_t(512) << 20;

}  // namespace

uint32_t square_factor(const PageFacts &f) {
    double x = f.xResolution.value(), y = f.yResolution.value();
    // Written as !(x > 0) so that NaN is caught too.
    if (!(x > 0) || !(y > 0) || y >= x) return 1;
    // 204 over 98 is 2.08, so 2; 204 over 150 is 1.36, so 1 and the page stays as it is.
    double factor = std::round(x / y);
    return factor < 2 ? 1 : factor > 65535 ? 65535 : uint32_t(factor);
}

namespace {

// The rows of a page, each repeated: the source's bands are taken as needed.
struct RepeatedRows {
    PageRows source;
    uint32_t factor;
    uint64_t made = 0;  // rows handed out

    void fill(uint8_t *dest, uint32_t rows) {
        uint32_t stride = source.stride();
        if (stride == 0) return;
        for (uint32_t k = 0; k < rows; ++k, ++made) {
            // With factor 2, output rows 0 and 1 come from source row 0, rows 2 and 3 from row 1.
            // made runs on between calls, so a row's repeats may straddle two of them.
            uint32_t y = uint32_t(made / factor);
            const RowBand &band = source.band();
            if (y >= band.first + band.count && !source.next(band_rows(stride, source.facts().height) / factor + 1))
                throw FaxError("page " + std::to_string(source.index() + 1) + ": its rows ended early");
            const RowBand &now = source.band();
            // dest is filled bottom-up: the first of 4 rows lands at 3 * stride.
            std::memcpy(dest + size_t(rows - 1 - k) * stride, now.top_down_row(y - now.first), stride);
        }
    }
};

}  // namespace

PageRows square_pixels(PageRows page, const std::string &where) {
    uint32_t factor = square_factor(page.facts());
    if (factor == 1) return page;
    PageFacts f = page.facts();
    uint32_t stride = page.stride();
    uint64_t bytes = uint64_t(stride) * f.height * factor;
    if (bytes > kLargestSquaredPage || uint64_t(f.height) * factor > UINT32_MAX)
        throw FaxError(where + ": with square pixels, a page of " + std::to_string(f.width) + " x " +
                       std::to_string(f.height) + " at " + std::to_string(factor) +
                       " times its rows is more than faxread takes on");
    f.height *= factor;
    f.yResolution = times(f.yResolution, factor);
    f.yPelsPerMeter = uint32_t(std::min<uint64_t>(uint64_t(f.yPelsPerMeter) * factor, UINT32_MAX));
    restate_dib_header(f, stride);
    // These are read before page is moved from below.
    uint32_t index = page.index();
    Decoder decoder = page.decoded_by();
    PageMetadata metadata = page.metadata();
    auto repeated = std::make_shared<RepeatedRows>(RepeatedRows{std::move(page), factor});
    return PageRows(index, std::move(f), decoder, std::move(metadata),
                    [repeated](uint8_t *dest, uint32_t rows) { repeated->fill(dest, rows); });
}
