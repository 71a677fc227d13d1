/*
 * Reads fax and TIFF pages through libtiff, giving their facts, metadata and pixels as bottom-up
 * DIB rows in which 1 is white. One handle is opened at first use and kept; open_page() moves it
 * to the wanted page and clears the last error, so page calls start there. Failures leave their
 * text in the stream's error, which complaint() turns into the caller's reason. Pixels come either
 * whole, strip by strip, from decode(), or in bands from rows(), which needs decodes_to_end()
 * called first for the same page.
 */
#include "source/libtiff_pages.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "io/libtiff_stream.h"
#include "io/removable_files.h"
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
    // The range is tested first because the cast below would wrap: 65,537 would become 1, which is
    // COMPRESSION_NONE.
    if (compression > 0xFFFF || !is_bilevel_coding(compression)) return "faxread does not decode";
    // A known coding may still be left out of the libtiff build in use, hence the second reason.
    if (!TIFFIsCODECConfigured(uint16_t(compression))) return "this system's libtiff does not decode";
    return {};
}

constexpr uint32_t kNoPage = ~0u;

struct LibtiffPages::Handle {
    TiffStream stream;
    TIFF *tif = nullptr;
    // Starts at 0 because opening the file already reads the first directory.
    uint32_t page = 0;  // libtiff's current directory; kNoPage after a move that failed
    bool walked = false;
    std::vector<uint32_t> offsets;  // each page's directory, walked at the first jump

    ~Handle() {
        // libtiff reads through the stream's file, so it is closed before the file is.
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
    // Page 0 is the chain's start, so libtiff has nothing to walk and no offsets are needed.
    if (page == 0) return TIFFSetDirectory(h.tif, 0) == 1;
    if (!h.walked) {
        // Set before the walk, so one that finds few or no offsets is not repeated at later jumps.
        h.walked = true;
        h.offsets = directory_offsets(path, pages);
        // libtiff numbers a directory it is sent to by a walk of its own,
        // done once here; what that walk meets is no page's complaint.
        TIFFNumberOfDirectories(h.tif);
        h.stream.error.clear();
    }
    // A page past the offsets found fails here, and go_to_page() supplies the message.
    return page < h.offsets.size() && TIFFSetSubDirectory(h.tif, h.offsets[page]) == 1;
}

// pages 0: no page count but libtiff's, whose own walk finds the page.
bool go_to_page(Handle &h, const std::string &path, uint32_t pages, uint32_t page) {
    if (page == h.page) return true;
    // The kNoPage test matters: kNoPage + 1 wraps to 0, so after a failed move page 0 would pass
    // for the next page.
    bool next = h.page != kNoPage && page == h.page + 1;
    // From page 4, page 5 is read as the next directory, while page 9 or page 2 takes a jump.
    bool ok = next ? TIFFReadDirectory(h.tif) == 1
                   : pages ? jump_to_page(h, path, pages, page) : TIFFSetDirectory(h.tif, tdir_t(page)) == 1;
    // After a failed move libtiff's position is not relied on: the next call has to jump, even to
    // the page it was on before.
    h.page = ok ? page : kNoPage;
    if (!ok && h.stream.error.empty()) h.stream.error = "libtiff finds no page " + std::to_string(page + 1);
    return ok;
}

// libtiff's rows of one strip into the DIB rows, 1 white.
void place_rows(const std::vector<uint8_t> &strip, tmsize_t rowBytes, uint32_t firstRow, uint32_t rows,
                bool invert, PageImage &image) {
    // The two row lengths can differ, since DIB rows are padded to four bytes: 1,730 pixels take
    // 217 bytes from libtiff and 220 in the DIB. The padding keeps the value it had.
    size_t copy = std::min<size_t>(size_t(rowBytes), image.stride);
    for (uint32_t r = 0; r < rows; ++r) {
        // DIB rows run from the bottom up: with a height of 100, row 0 goes to place 99. firstRow
        // + rows must not exceed the height, or the unsigned subtraction wraps.
        uint8_t *dest = image.rows.data() + size_t(image.facts.height - 1 - (firstRow + r)) * image.stride;
        const uint8_t *src = strip.data() + size_t(r) * size_t(rowBytes);
        for (size_t i = 0; i < copy; ++i) dest[i] = invert ? uint8_t(~src[i]) : src[i];
    }
}

// Whether libtiff sees the page as the module does, one bit a pixel in strips.
bool same_shape(Handle &h, const PageFacts &facts, uint16_t *photometric, uint32_t *rowsPerStrip) {
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1;
    *photometric = PHOTOMETRIC_MINISWHITE;
    // Width and height have no default: a missing tag leaves 0, which then fails the comparison
    // with facts.
    TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(h.tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(h.tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(h.tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFGetFieldDefaulted(h.tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    // Checked before decoding because the image buffer is sized from facts; other dimensions would
    // put rows outside it.
    if (width != facts.width || height != facts.height || bits != 1 || samples != 1 ||
        *photometric > PHOTOMETRIC_MINISBLACK || TIFFIsTiled(h.tif)) {
        h.stream.error = "libtiff reads the page as " + std::to_string(width) + " x " + std::to_string(height) + ", " +
                  std::to_string(bits * samples) + " bits per pixel, photometric " + std::to_string(*photometric);
        return false;
    }
    return true;
}

// A strip libtiff delivers whole though it complained (a bad code word, or
// only warned of a row of the wrong length) is kept, its complaint in
// damage: its rows are the best there are. With
// keepShort, so is a strip whose data ran out (short, with no error raised:
// a damaged row took the rows after it), the rows libtiff did not give white.
bool decode_strips(Handle &h, PageImage &image, std::vector<std::string> *damage, bool keepShort) {
    uint32_t height = image.facts.height, rowsPerStrip = 0;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    if (!same_shape(h, image.facts, &photometric, &rowsPerStrip)) return false;
    // Without the tag libtiff gives the largest 32-bit number, meaning one strip for the page.
    // Cutting it to the height keeps the buffer small and the loop's first += rowsPerStrip from
    // wrapping.
    if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;
    tmsize_t rowBytes = TIFFScanlineSize(h.tif);
    std::vector<uint8_t> strip(size_t(rowBytes) * rowsPerStrip);
    bool invert = photometric == PHOTOMETRIC_MINISWHITE;
    // White as libtiff stores it, before place_rows() inverts: 0x00 turns into 0xFF there.
    const uint8_t white = invert ? 0x00 : 0xFF;
    for (uint32_t s = 0, first = 0; first < height; ++s, first += rowsPerStrip) {
        // The last strip may be shorter: 1,000 rows in strips of 300 give 300, 300, 300 and 100.
        uint32_t rows = std::min(rowsPerStrip, height - first);
        tmsize_t want = rowBytes * tmsize_t(rows);
        // Complaints about decoded strips are cleared below, so an error found here dates from
        // before the first strip and concerns the page itself.
        if (!h.stream.error.empty()) return false;
        // The buffer is reused, so without this a strip that runs short would show rows of the
        // strip before it.
        std::fill(strip.begin(), strip.end(), white);
        h.stream.rowWarning.clear();
        if (TIFFReadEncodedStrip(h.tif, s, strip.data(), want) != want) {
            // Only a short strip without an error is kept; one with an error fails the page even
            // with keepShort.
            if (keepShort && h.stream.error.empty()) {
                if (!h.stream.rowWarning.empty()) damage->push_back(h.stream.rowWarning);
                damage->push_back("its data ran out in strip " + std::to_string(s + 1) + " (rows " +
                                  std::to_string(first + 1) + "-" + std::to_string(first + rows) +
                                  "); the rows it did not give are white");
                place_rows(strip, rowBytes, first, rows, invert, image);
                continue;
            }
            if (h.stream.error.empty()) h.stream.error = "libtiff delivered strip " + std::to_string(s) + " short";
            return false;
        }
        // A whole strip adds one message at most, the error before the row warning. The error must
        // then be cleared, or the next strip would be refused.
        if (!h.stream.error.empty()) damage->push_back(h.stream.error);
        else if (!h.stream.rowWarning.empty()) damage->push_back(h.stream.rowWarning);
        h.stream.error.clear();
        place_rows(strip, rowBytes, first, rows, invert, image);
    }
    return true;
}


// The DIB header the module hands over for a page: BITMAPINFOHEADER and a
// colour table of black, then white.
std::vector<uint8_t> dib_header_of(const PageFacts &f) {
    // 40 bytes of header and two 4-byte colours. What is not set stays 0, which includes the first
    // colour, black.
    std::vector<uint8_t> h(48, 0);
    auto put = [&](size_t at, uint32_t v, int bytes) {
        // Low byte first, whatever the machine's own byte order.
        for (int i = 0; i < bytes; ++i) h[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(0, 40, 4);
    put(4, f.width, 4);
    // A positive height declares the rows bottom-up, the order place_rows() writes.
    put(8, f.height, 4);
    put(12, 1, 2);
    put(14, 1, 2);
    put(20, dib_stride(f.width) * f.height, 4);
    put(24, f.xPelsPerMeter, 4);
    put(28, f.yPelsPerMeter, 4);
    put(32, 2, 4);
    h[44] = h[45] = h[46] = 0xFF;
    return h;
}

uint32_t pels_per_meter(float resolution, uint16_t unit) {
    // 204 dots an inch give 204 / 0.0254 = 8,031.5, just under the half, so 8,031. A resolution
    // without a unit gives 0.
    double perMeter = unit == RESUNIT_INCH ? resolution / 0.0254 : unit == RESUNIT_CENTIMETER ? resolution * 100.0 : 0;
    return perMeter > 0 && perMeter < 4e9 ? uint32_t(perMeter + 0.5) : 0;
}

// libtiff's resolution, a float, as the tag's rational to three decimals.
Rational rational_of(float v) { return v > 0 && v < 4e6f ? Rational{uint32_t(v * 1000.0 + 0.5), 1000} : Rational{0, 1}; }

}  // namespace

bool is_bilevel_tiff(const std::string &path) {
    TiffStream stream;
    stream.file = open_removable_to_read(path);
    if (!stream.file) return false;
    TIFF *tif = open_tiff_stream(stream, path, "rm");
    uint16_t bits = 0, samples = 1;
    // Both tags default to 1, so a file without them passes. Only the first page is looked at.
    bool bilevel = tif && TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits) == 1 && bits == 1 &&
                   TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples) == 1 && samples == 1;
    if (tif) TIFFClose(tif);
    std::fclose(stream.file);
    return bilevel;
}

LibtiffPages::LibtiffPages(std::string path, uint32_t pages, bool faxMarker)
    : path_(std::move(path)), pages_(pages), faxMarker_(faxMarker) {}
LibtiffPages::~LibtiffPages() = default;

bool LibtiffPages::open_page(uint32_t page) {
    // The handle stays even when opening fails, so later calls fail at once without trying the
    // file again.
    if (!handle_) {
        handle_ = std::make_unique<Handle>();
        handle_->stream.file = open_removable_to_read(path_);
        handle_->stream.markerAsTiff = faxMarker_;
        if (handle_->stream.file) handle_->tif = open_tiff_stream(handle_->stream, path_, "rm");
    }
    handle_->stream.error.clear();
    return handle_->tif && go_to_page(*handle_, path_, pages_, page);
}

uint32_t LibtiffPages::page_count() {
    // A file whose first page cannot be reached counts as having no pages.
    if (!open_page(0)) return 0;
    uint32_t n = TIFFNumberOfDirectories(handle_->tif);
    handle_->page = kNoPage;  // counting moved libtiff off its page
    handle_->stream.error.clear();
    return n;
}

bool LibtiffPages::facts(uint32_t page, PageFacts *facts, std::string *why) {
    if (!open_page(page)) {
        *why = complaint();
        return false;
    }
    TIFF *tif = handle_->tif;
    PageFacts f;
    // libtiff writes through variadic pointers, whose types the compiler does not check: 16-bit
    // tags need 16-bit variables, so they are read here and copied afterwards.
    uint16_t unit = RESUNIT_INCH, compression = COMPRESSION_NONE, fill = FILLORDER_MSB2LSB, photometric = 0, bits = 1;
    uint32_t options = 0;
    float x = 0, y = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &f.rowsPerStrip);
    // The options tag belongs to the Group 3 codec; for other codings options stays 0.
    if (compression == COMPRESSION_CCITTFAX3) TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &options);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y);
    f.xResolution = rational_of(x);
    f.yResolution = rational_of(y);
    f.resolutionUnit = unit;
    f.compression = compression;
    f.t4Options = options;
    f.fillOrder = fill;
    f.photometric = photometric;
    f.strips = TIFFNumberOfStrips(tif);
    f.dibBitCount = bits;
    f.xPelsPerMeter = pels_per_meter(x, unit);
    f.yPelsPerMeter = pels_per_meter(y, unit);
    // Built last, from the size and the pels per meter set above.
    f.dibHeader = dib_header_of(f);
    *facts = std::move(f);
    return true;
}

std::string LibtiffPages::complaint() const {
    // Reads handle_ unchecked, so open_page() must have run before.
    return handle_->stream.error.empty() ? "libtiff cannot open the file" : handle_->stream.error;
}

bool LibtiffPages::metadata(uint32_t page, PageMetadata *metadata, std::string *why) {
    bool ok = open_page(page);
    if (ok) *metadata = read_page_metadata(handle_->tif);
    if (!ok) *why = complaint();
    return ok;
}

bool LibtiffPages::read_scanlines(uint32_t first, uint8_t *dest, uint32_t rows, uint32_t stride, bool bottomUp) {
    Handle &h = *handle_;
    // At least one byte, so that the buffer exists even when libtiff reports a row size of 0.
    std::vector<uint8_t> line(size_t(std::max<tmsize_t>(TIFFScanlineSize(h.tif), 1)));
    size_t copy = std::min<size_t>(line.size(), stride);
    for (uint32_t r = 0; r < rows; ++r) {
        // A row that came with a complaint fails too, which is stricter than decode(), where such
        // strips are kept.
        if (TIFFReadScanline(h.tif, line.data(), first + r, 0) != 1 || !h.stream.error.empty()) {
            if (h.stream.error.empty()) h.stream.error = "libtiff cannot read row " + std::to_string(first + r + 1);
            return false;
        }
        // Without a destination the rows are decoded just to see whether they can be.
        if (!dest) continue;
        // Bottom-up holds within the band: of 8 rows, the first goes to place 7.
        uint8_t *to = dest + size_t(bottomUp ? rows - 1 - r : r) * stride;
        for (size_t i = 0; i < copy; ++i) to[i] = invert_ ? uint8_t(~line[i]) : line[i];
    }
    return true;
}

bool LibtiffPages::decodes_to_end(uint32_t page, const PageFacts &facts, std::string *why) {
    uint16_t photometric = 0;
    uint32_t rowsPerStrip = 0;
    bool ok = open_page(page) && same_shape(*handle_, facts, &photometric, &rowsPerStrip) &&
              read_scanlines(0, nullptr, facts.height, 0, true);
    // Kept for the bands of rows(), whose read_scanlines() calls invert by it. This trial run
    // stores no pixels, so setting it afterwards is early enough.
    invert_ = photometric == PHOTOMETRIC_MINISWHITE;
    if (!ok) *why = complaint();
    return ok;
}

PageRows LibtiffPages::rows(uint32_t page, const PageFacts &facts, PageMetadata metadata, const std::string &where) {
    uint32_t stride = dib_stride(facts.width);
    // Shared, because copies of the fill function must all go on from the same row. The function
    // also holds this, so the object must outlive the PageRows.
    auto next = std::make_shared<uint32_t>(0);
    auto fill = [this, page, stride, next, where](uint8_t *dest, uint32_t rows) {
        // Another page may have been opened between two bands; when none was, this just clears the
        // error.
        if (!open_page(page) || !read_scanlines(*next, dest, rows, stride, true))
            throw FaxError(where + "libtiff fails on a second reading: " + complaint());
        *next += rows;
    };
    return PageRows(page, facts, Decoder::Libtiff, std::move(metadata), fill);
}

bool LibtiffPages::decode(uint32_t page, PageImage &image, std::string *why, std::vector<std::string> *damage,
                          ShortStrips shortStrips) {
    std::vector<std::string> ignored;
    // Lets decode_strips() add messages without testing for null.
    if (!damage) damage = &ignored;
    bool ok = open_page(page);
    // open_page() creates the handle even when it fails, so this reference is valid either way.
    Handle &h = *handle_;
    if (ok) {
        // The caller must have filled image.facts: the buffer's size comes from it, and
        // same_shape() holds libtiff's view against it.
        image.stride = dib_stride(image.facts.width);
        image.rows.assign(size_t(image.stride) * image.facts.height, 0);
        image.decodedBy = Decoder::Libtiff;
        ok = decode_strips(h, image, damage, shortStrips == ShortStrips::KeepWhite);
    }
    if (!ok) *why = complaint();
    return ok;
}

