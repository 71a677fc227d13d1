#include "source/libtiff_pages.h"

#if defined(FAXREAD_HAVE_TIFF)
#include <stdio.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstring>
#include <vector>

namespace {

// The codings of bilevel pages; libtiff's others (JPEG, ...) do not occur on
// fax pages and would not decode to one bit per pixel.
bool is_bilevel_coding(uint32_t compression) {
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_PACKBITS: return true;
    default: return false;
    }
}

}  // namespace

std::string libtiff_refusal(uint32_t compression) {
    if (compression > 0xFFFF || !is_bilevel_coding(compression)) return "faxread does not decode";
    if (!TIFFIsCODECConfigured(uint16_t(compression))) return "this system's libtiff does not decode";
    return {};
}

struct LibtiffPages::Handle {
    FILE *file = nullptr;
    TIFF *tif = nullptr;
    uint32_t page = 0;
    std::string error;

    ~Handle() {
        if (tif) TIFFClose(tif);
        if (file) fclose(file);
    }
};

namespace {

using Handle = LibtiffPages::Handle;

Handle &handle_of(thandle_t h) { return *static_cast<Handle *>(h); }

// The one difference from a TIFF file: its first two bytes.
tmsize_t read_as_tiff(thandle_t h, void *buffer, tmsize_t size) {
    FILE *f = handle_of(h).file;
    off_t at = ftello(f);
    size_t got = fread(buffer, 1, size_t(size), f);
    for (off_t i = at; i < 2 && i < at + off_t(got); ++i) static_cast<char *>(buffer)[i - at] = 'I';
    return tmsize_t(got);
}

tmsize_t refuse_write(thandle_t, void *, tmsize_t) { return 0; }

toff_t seek_in(thandle_t h, toff_t offset, int whence) {
    FILE *f = handle_of(h).file;
    if (fseeko(f, off_t(offset), whence) != 0) return toff_t(-1);
    return toff_t(ftello(f));
}

int leave_open(thandle_t) { return 0; }

toff_t size_of(thandle_t h) {
    FILE *f = handle_of(h).file;
    off_t at = ftello(f);
    fseeko(f, 0, SEEK_END);
    off_t size = ftello(f);
    fseeko(f, at, SEEK_SET);
    return toff_t(size);
}

int no_map(thandle_t, void **, toff_t *) { return 0; }
void no_unmap(thandle_t, void *, toff_t) {}

// The first complaint is the one that explains.
int keep_error(TIFF *, void *user, const char *module, const char *fmt, va_list ap) {
    Handle &h = *static_cast<Handle *>(user);
    if (!h.error.empty()) return 1;
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    h.error = std::string(module && *module ? module : "libtiff") + ": " + text;
    return 1;
}

int ignore_warning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

TIFF *open_tiff(Handle &h, const std::string &path) {
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, keep_error, &h);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignore_warning, &h);
    TIFF *tif = TIFFClientOpenExt(path.c_str(), "rm", &h, read_as_tiff, refuse_write, seek_in, leave_open, size_of,
                                  no_map, no_unmap, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

bool go_to_page(Handle &h, uint32_t page) {
    if (page == h.page) return true;
    bool ok = page == h.page + 1 ? TIFFReadDirectory(h.tif) == 1 : TIFFSetDirectory(h.tif, tdir_t(page)) == 1;
    h.page = ok ? page : ~0u;
    if (!ok && h.error.empty()) h.error = "libtiff finds no page " + std::to_string(page + 1);
    return ok;
}

// libtiff's rows of one strip into the DIB rows, 1 white.
void place_rows(const std::vector<uint8_t> &strip, tmsize_t rowBytes, uint32_t firstRow, uint32_t rows,
                bool invert, PageImage &image) {
    size_t copy = std::min<size_t>(size_t(rowBytes), image.stride);
    for (uint32_t r = 0; r < rows; ++r) {
        uint8_t *dest = image.rows.data() + size_t(image.facts.height - 1 - (firstRow + r)) * image.stride;
        const uint8_t *src = strip.data() + size_t(r) * size_t(rowBytes);
        for (size_t i = 0; i < copy; ++i) dest[i] = invert ? uint8_t(~src[i]) : src[i];
    }
}

bool decode_strips(Handle &h, PageImage &image) {
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(h.tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(h.tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(h.tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(h.tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (width != image.facts.width || height != image.facts.height || bits != 1 || samples != 1 ||
        photometric > PHOTOMETRIC_MINISBLACK || TIFFIsTiled(h.tif)) {
        h.error = "libtiff reads the page as " + std::to_string(width) + " x " + std::to_string(height) + ", " +
                  std::to_string(bits * samples) + " bits per pixel, photometric " + std::to_string(photometric);
        return false;
    }
    if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;
    tmsize_t rowBytes = TIFFScanlineSize(h.tif);
    std::vector<uint8_t> strip(size_t(rowBytes) * rowsPerStrip);
    bool invert = photometric == PHOTOMETRIC_MINISWHITE;
    for (uint32_t s = 0, first = 0; first < height; ++s, first += rowsPerStrip) {
        uint32_t rows = std::min(rowsPerStrip, height - first);
        tmsize_t want = rowBytes * tmsize_t(rows);
        if (TIFFReadEncodedStrip(h.tif, s, strip.data(), want) != want || !h.error.empty()) {
            if (h.error.empty()) h.error = "libtiff delivered strip " + std::to_string(s) + " short";
            return false;
        }
        place_rows(strip, rowBytes, first, rows, invert, image);
    }
    return true;
}

}  // namespace

LibtiffPages::LibtiffPages(std::string path) : path_(std::move(path)) {}
LibtiffPages::~LibtiffPages() = default;

bool LibtiffPages::open_page(uint32_t page) {
    if (!handle_) {
        handle_ = std::make_unique<Handle>();
        handle_->file = fopen(path_.c_str(), "rb");
        if (handle_->file) handle_->tif = open_tiff(*handle_, path_);
    }
    handle_->error.clear();
    return handle_->tif && go_to_page(*handle_, page);
}

std::string LibtiffPages::complaint() const {
    return handle_->error.empty() ? "libtiff cannot open the file" : handle_->error;
}

bool LibtiffPages::metadata(uint32_t page, PageMetadata *metadata, std::string *why) {
    bool ok = open_page(page);
    if (ok) *metadata = read_page_metadata(handle_->tif);
    if (!ok) *why = complaint();
    return ok;
}

bool LibtiffPages::decode(uint32_t page, PageImage &image, std::string *why) {
    bool ok = open_page(page);
    Handle &h = *handle_;
    if (ok) {
        image.stride = dib_stride(image.facts.width);
        image.rows.assign(size_t(image.stride) * image.facts.height, 0);
        image.decodedBy = Decoder::Libtiff;
        ok = decode_strips(h, image);
    }
    if (!ok) *why = complaint();
    return ok;
}

#else
std::string libtiff_refusal(uint32_t) { return "this build cannot decode (it has no libtiff)"; }

struct LibtiffPages::Handle {};
LibtiffPages::LibtiffPages(std::string path) : path_(std::move(path)) {}
LibtiffPages::~LibtiffPages() = default;
bool LibtiffPages::decode(uint32_t, PageImage &, std::string *why) {
    *why = "this build has no libtiff";
    return false;
}
bool LibtiffPages::metadata(uint32_t, PageMetadata *, std::string *why) {
    *why = "this build has no libtiff";
    return false;
}
#endif
