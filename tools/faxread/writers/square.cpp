#include "writers/square.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "io/dib_header.h"

namespace {

void restate_dib_header(PageFacts &f, uint32_t stride) {
    DibInfoHeader h;
    if (!read_dib_info(f.dibHeader.data(), f.dibHeader.size(), &h)) return;
    h.biHeight = int32_t(f.height);
    h.biSizeImage = stride * f.height;
    h.biYPelsPerMeter = f.yPelsPerMeter;
    write_dib_info(h, f.dibHeader.data(), f.dibHeader.size());
}

// The page's resolution times the factor, kept exact where 32 bits allow.
Rational times(Rational r, uint32_t factor) {
    uint64_t n = uint64_t(r.numerator) * factor;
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
    if (!(x > 0) || !(y > 0) || y >= x) return 1;
    double factor = std::round(x / y);
    return factor < 2 ? 1 : factor > 65535 ? 65535 : uint32_t(factor);
}

PageImage square_pixels(PageImage page, const std::string &where) {
    uint32_t factor = square_factor(page.facts);
    if (factor == 1) return page;
    PageFacts &f = page.facts;
    uint64_t bytes = uint64_t(page.stride) * f.height * factor;
    if (bytes > kLargestSquaredPage || uint64_t(f.height) * factor > UINT32_MAX)
        throw FaxError(where + ": with square pixels, a page of " + std::to_string(f.width) + " x " +
                       std::to_string(f.height) + " at " + std::to_string(factor) +
                       " times its rows is more than faxread takes on");
    std::vector<uint8_t> rows(size_t(bytes), 0);
    // Stored rows stay in their order, bottom-up: each is followed by its copies.
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t k = 0; k < factor; ++k)
            std::memcpy(rows.data() + (size_t(y) * factor + k) * page.stride, page.rows.data() + size_t(y) * page.stride,
                        page.stride);
    page.rows = std::move(rows);
    f.height *= factor;
    f.yResolution = times(f.yResolution, factor);
    f.yPelsPerMeter = uint32_t(std::min<uint64_t>(uint64_t(f.yPelsPerMeter) * factor, UINT32_MAX));
    restate_dib_header(f, page.stride);
    return page;
}
