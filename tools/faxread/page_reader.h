// One fax file through the module: its pages' facts, decoded pixels and
// coded strips. The image handle lives as long as the object.
#pragma once

#include <stdint.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Fax/Fax.h"
#include "module_loader.h"

// A failure worth showing the user as it is.
struct FaxError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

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
    uint32_t compression = 0, fillOrder = 0, strips = 0, rowsPerStrip = 0, photometric = 0;
    uint16_t dibBitCount = 0;
    uint32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
    std::vector<uint8_t> dibHeader;  // BITMAPINFOHEADER and colour table, as handed over
};

// A decoded page as the module delivers it: DIB rows, bottom-up, each row
// padded to 4 bytes, a 1 bit white (colour table black, white).
struct PageImage {
    PageFacts facts;
    uint32_t stride = 0;
    std::vector<uint8_t> rows;
    bool dataCut = false;  // the file ends inside the page's coded data

    const uint8_t *top_down_row(uint32_t y) const { return rows.data() + size_t(facts.height - 1 - y) * stride; }
};

class FaxImage {
public:
    // Opens the file and creates the image; FaxError with the module's message when it cannot.
    FaxImage(const FaxApi &api, std::string path);
    ~FaxImage();
    FaxImage(const FaxImage &) = delete;
    FaxImage &operator=(const FaxImage &) = delete;

    uint32_t page_count() const { return pageCount_; }
    // Pages count from 0 here.
    PageFacts facts(uint32_t page);
    // The facts are the page's own, from facts(page).
    PageImage decode(uint32_t page, const PageFacts &facts, ProgressInfo *progress);
    std::vector<uint8_t> raw_strips(uint32_t page);

private:
    [[noreturn]] void fail(const std::string &what) const;
    void select(uint32_t page);
    TiffHeader tiff_header() const;
    std::vector<uint8_t> dib_header() const;
    struct Strips {
        std::vector<uint8_t> bytes;
        bool cut;  // the file ends before the page's coded data does
    };
    Strips copy_strips();

    const FaxApi &api_;
    std::string path_;
    FaxValue file_ = 0;
    FaxHandle image_ = 0;
    uint32_t pageCount_ = 0;
};

// Whether the file's first bytes are a fax file's, as the module tells.
bool is_fax_file(const FaxApi &api, const std::string &path);

// The bytes of a decoded row start with the first pixel in the high bit.
inline bool pixel_is_white(const uint8_t *row, uint32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
