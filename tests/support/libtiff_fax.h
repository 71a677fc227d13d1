// libtiff as the fixtures' independent coder: a TIFF closed at scope end,
// the fields of a one-bit Group 3 one-dimensional page, pages coded by its
// encoder into a TIFF in memory, a coded stream wrapped as it is, and its own
// decoding. Linux only (Debian has no mingw libtiff).
#pragma once

#include <stdint.h>
#include <tiffio.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/pbm.h"

namespace faxtest {

struct TiffCloser {
    void operator()(TIFF *t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// White is zero, the first pixel in a byte's high bit, no fill bits.
inline void set_g3_page_fields(TIFF *t, uint32_t width, uint32_t height, uint32_t rowsPerStrip) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
}

// A page as libtiff is told to write it, in any coding libtiff writes.
struct LibtiffPage {
    Bitmap rows;  // the packed rows as written, whatever the photometric
    uint32_t rowsPerStrip = 64;
    uint16_t compression = COMPRESSION_CCITTFAX3;
    uint32_t group3Options = 0;  // Group 3 only
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    float xResolution = 204, yResolution = 196;  // 0: no resolution tags at all
    uint16_t resolutionUnit = RESUNIT_INCH;
    int faxMode = -1;       // TIFFTAG_FAXMODE for a Group 3 page; -1 libtiff's own (an RTC after each strip)
    bool numbered = true;   // SubfileType page and PageNumber
    std::vector<std::pair<uint16_t, std::string>> textTags = {};  // ASCII tags: tag, value
};

// Each page a directory of the open TIFF, in order; throws when libtiff
// cannot write a row or a directory.
void write_libtiff_pages(TIFF *t, const std::vector<LibtiffPage> &pages);

struct G3Page {
    const Bitmap *image;
    uint32_t rowsPerStrip;
    uint16_t fillOrder = 1;     // 1: first bit in the MSB; 2: in the LSB
    uint16_t photometric = 0;   // 0: white is zero; 1: black is zero
    uint32_t group3Options = 0; // 4: EOLs byte-aligned with fill bits
    bool rtc = false;           // end each strip with the return-to-control sequence
};

// A little-endian TIFF, one directory per page, coded by libtiff as
// COMPRESSION_CCITTFAX3, one-dimensional, an EOL before every row.
std::vector<uint8_t> libtiff_g3(const std::vector<G3Page> &pages);
// A little-endian TIFF of one page whose single strip is the given coded
// stream, unchanged (libtiff writes the container only).
std::vector<uint8_t> wrap_g3_stream(const std::vector<uint8_t> &stream, uint32_t width, uint32_t height,
                                    uint16_t fillOrder);
// The same with the rows in strips of rowsPerStrip rows.
std::vector<uint8_t> wrap_g3_strips(const std::vector<std::vector<uint8_t>> &strips, uint32_t width,
                                    uint32_t height, uint32_t rowsPerStrip, uint16_t fillOrder);
// libtiff's decoding of every page (TIFFReadScanline), 1 for black-coded runs.
std::vector<Bitmap> libtiff_decode(const std::vector<uint8_t> &tiff);

// libtiff over a TIFF in memory, mapped as libtiff maps a file; the bytes
// must outlive the object. Throws when libtiff cannot open them.
class LibtiffMemoryFile {
public:
    LibtiffMemoryFile(std::vector<uint8_t> &bytes, const char *mode);
    ~LibtiffMemoryFile();
    LibtiffMemoryFile(const LibtiffMemoryFile &) = delete;
    LibtiffMemoryFile &operator=(const LibtiffMemoryFile &) = delete;
    TIFF *tiff() const { return tif_; }

private:
    static tmsize_t read(thandle_t h, void *dest, tmsize_t n);
    static tmsize_t write(thandle_t h, void *src, tmsize_t n);
    static toff_t seek(thandle_t h, toff_t offset, int whence);
    static int close(thandle_t);
    static toff_t size(thandle_t h);
    static int map(thandle_t h, void **base, toff_t *size);
    static void unmap(thandle_t, void *, toff_t);

    std::vector<uint8_t> &bytes_;
    uint64_t pos_ = 0;
    TIFF *tif_;
};

}  // namespace faxtest
