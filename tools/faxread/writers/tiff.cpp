// Multi-page TIFF through libtiff, each page coded with CCITT Group 4 and
// stored white-is-zero, as fax pages usually are.
#include "writers/writers.h"

#if defined(FAXREAD_HAVE_TIFF)
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

class TiffFile {
public:
    explicit TiffFile(const std::string &path) : tif_(TIFFOpen(path.c_str(), "w")) {}
    ~TiffFile() {
        if (tif_) TIFFClose(tif_);
    }
    TiffFile(const TiffFile &) = delete;
    TiffFile &operator=(const TiffFile &) = delete;

    TIFF *get() const { return tif_; }
    // Flushes and closes; false when the last write failed.
    bool close() {
        TIFF *t = tif_;
        tif_ = nullptr;
        bool ok = TIFFFlush(t) == 1;
        TIFFClose(t);
        return ok;
    }

private:
    TIFF *tif_;
};

uint16_t tiff_unit(uint32_t unit) {
    switch (unit) {
    case 1: return RESUNIT_NONE;
    case 3: return RESUNIT_CENTIMETER;
    default: return RESUNIT_INCH;
    }
}

void set_page_tags(TIFF *tif, const PageImage &page, uint16_t index, uint16_t count) {
    const PageFacts &f = page.facts;
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, count > 1 ? FILETYPE_PAGE : 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, f.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, f.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, f.height ? f.height : 1);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(f.xResolution.value()));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(f.yResolution.value()));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, tiff_unit(f.resolutionUnit));
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, index, count);
}

bool write_page(TIFF *tif, const PageImage &page, uint16_t index, uint16_t count) {
    set_page_tags(tif, page, index, count);
    for (uint32_t y = 0; y < page.facts.height; ++y) {
        std::vector<uint8_t> row = packed_row(page, y, true);
        if (TIFFWriteScanline(tif, row.data(), y, 0) != 1) return false;
    }
    return TIFFWriteDirectory(tif) == 1;
}

// libtiff prints its complaints itself; they are kept for the one message instead.
thread_local std::string tiff_error;

void keep_tiff_error(const char *module, const char *fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    tiff_error = std::string(module ? module : "libtiff") + ": " + text;
}

void route_tiff_errors() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(keep_tiff_error);
        TIFFSetWarningHandler(nullptr);
    });
}

}  // namespace

void write_tiff(const std::string &path, const std::vector<PageImage> &pages) {
    route_tiff_errors();
    tiff_error = "libtiff failed";
    TiffFile tif(path);
    if (!tif.get()) throw FaxError(path + ": cannot create: " + tiff_error);
    uint16_t count = static_cast<uint16_t>(pages.size());
    for (uint16_t i = 0; i < count; ++i)
        if (!write_page(tif.get(), pages[i], i, count)) throw FaxError(path + ": " + tiff_error);
    if (!tif.close()) throw FaxError(path + ": " + tiff_error);
}
#else
void write_tiff(const std::string &path, const std::vector<PageImage> &) {
    throw FaxError(path + ": " + format_unavailable_reason(Format::Tiff));
}
#endif
