#include "source/libtiff_pages.h"

#include <cstring>
#include <vector>

#include "libtiff_stream.h"
#include "source/file_checks.h"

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

constexpr uint32_t kNoPage = ~0u;

struct LibtiffPages::Handle {
    TiffStream stream;
    TIFF *tif = nullptr;
    uint32_t page = 0;  // libtiff's current directory; kNoPage after a move that failed
    bool walked = false;
    std::vector<uint32_t> offsets;  // each page's directory, walked at the first jump

    ~Handle() {
        if (tif) TIFFClose(tif);
        if (stream.file) std::fclose(stream.file);
    }
};

namespace {

using Handle = LibtiffPages::Handle;

// TIFFSetDirectory walks the chain from its start at every call, which
// over a long chain of pages libtiff cannot read is quadratic: a jump goes
// straight to the page's directory instead.
bool jump_to_page(Handle &h, const std::string &path, uint32_t pages, uint32_t page) {
    if (page == 0) return TIFFSetDirectory(h.tif, 0) == 1;
    if (!h.walked) {
        h.walked = true;
        h.offsets = directory_offsets(path, pages);
        // libtiff numbers a directory it is sent to by a walk of its own,
        // done once here; what that walk meets is no page's complaint.
        TIFFNumberOfDirectories(h.tif);
        h.stream.error.clear();
    }
    return page < h.offsets.size() && TIFFSetSubDirectory(h.tif, h.offsets[page]) == 1;
}

bool go_to_page(Handle &h, const std::string &path, uint32_t pages, uint32_t page) {
    if (page == h.page) return true;
    bool next = h.page != kNoPage && page == h.page + 1;
    bool ok = next ? TIFFReadDirectory(h.tif) == 1 : jump_to_page(h, path, pages, page);
    h.page = ok ? page : kNoPage;
    if (!ok && h.stream.error.empty()) h.stream.error = "libtiff finds no page " + std::to_string(page + 1);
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
        h.stream.error = "libtiff reads the page as " + std::to_string(width) + " x " + std::to_string(height) + ", " +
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
        if (TIFFReadEncodedStrip(h.tif, s, strip.data(), want) != want || !h.stream.error.empty()) {
            if (h.stream.error.empty()) h.stream.error = "libtiff delivered strip " + std::to_string(s) + " short";
            return false;
        }
        place_rows(strip, rowBytes, first, rows, invert, image);
    }
    return true;
}

}  // namespace

LibtiffPages::LibtiffPages(std::string path, uint32_t pages) : path_(std::move(path)), pages_(pages) {}
LibtiffPages::~LibtiffPages() = default;

bool LibtiffPages::open_page(uint32_t page) {
    if (!handle_) {
        handle_ = std::make_unique<Handle>();
        handle_->stream.file = std::fopen(path_.c_str(), "rb");
        handle_->stream.markerAsTiff = true;
        if (handle_->stream.file) handle_->tif = open_tiff_stream(handle_->stream, path_, "rm");
    }
    handle_->stream.error.clear();
    return handle_->tif && go_to_page(*handle_, path_, pages_, page);
}

std::string LibtiffPages::complaint() const {
    return handle_->stream.error.empty() ? "libtiff cannot open the file" : handle_->stream.error;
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

