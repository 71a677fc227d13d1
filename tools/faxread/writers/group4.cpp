// libtiff writes a one-strip TIFF whose strip's bytes, as it appends them,
// are the Group 4 data; the rest of that TIFF is never kept.
#include "writers/group4.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "writers/writers.h"

namespace {

// A TIFF file of which only the strip's bytes are kept: they go on as
// libtiff appends them; its header and directory are counted, not kept.
struct StripOnlyFile {
    const CodedBytes *take = nullptr;
    bool keeping = false;
    uint64_t position = 0, size = 0;
    // What the taker threw (a full disk): libtiff is C, and an exception
    // thrown through it ends the process; it fails the write instead and
    // is thrown again once libtiff has returned.
    std::exception_ptr failure;
};

tmsize_t strip_read(thandle_t, void *, tmsize_t) { return 0; }

tmsize_t strip_write(thandle_t h, void *data, tmsize_t n) {
    auto *f = static_cast<StripOnlyFile *>(h);
    if (f->failure) return 0;
    // The strip is appended as a run of writes at the file's end.
    if (f->keeping && f->position == f->size) {
        try {
            (*f->take)(static_cast<const uint8_t *>(data), size_t(n));
        } catch (...) {
            f->failure = std::current_exception();
            return 0;
        }
    }
    f->position += uint64_t(n);
    f->size = std::max(f->size, f->position);
    return n;
}

toff_t strip_seek(thandle_t h, toff_t offset, int whence) {
    auto *f = static_cast<StripOnlyFile *>(h);
    int64_t base = whence == SEEK_CUR ? int64_t(f->position) : whence == SEEK_END ? int64_t(f->size) : 0;
    int64_t target = base + int64_t(offset);
    if (target < 0) return toff_t(-1);
    f->position = uint64_t(target);
    return f->position;
}

int strip_close(thandle_t) { return 0; }
toff_t strip_size(thandle_t h) { return static_cast<StripOnlyFile *>(h)->size; }
int no_map(thandle_t, void **, toff_t *) { return 0; }
void no_unmap(thandle_t, void *, toff_t) {}

// A later error replaces an earlier one, and text beyond 511 characters is cut. Returning 1 keeps
// libtiff from calling its global handler as well.
int keep_error(TIFF *, void *user, const char *module, const char *fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    *static_cast<std::string *>(user) = std::string(module ? module : "libtiff") + ": " + text;
    return 1;
}

int ignore_warning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF *t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TiffHandle open_strip_only(StripOnlyFile &file, std::string *error) {
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, keep_error, error);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignore_warning, nullptr);
    TIFF *t = TIFFClientOpenExt("group4", "w", &file, strip_read, strip_write, strip_seek, strip_close, strip_size,
                                no_map, no_unmap, options);
    TIFFOpenOptionsFree(options);
    return TiffHandle(t);
}

[[noreturn]] void fail(const std::string &error) { throw FaxError("Group 4 coding failed: " + error); }

// libtiff's buffer for coded bytes is a whole strip unless set: this much
// at a time goes on to the file instead.
constexpr tmsize_t kCodedBuffer = 64 * 1024;

}  // namespace

void set_group4_page_fields(TIFF *tif, const PageFacts &f) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, f.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, f.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // Goes with the turned-over rows of write_group4_strip, where a 0 bit is white; change one and
    // the other must follow.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // As many rows per strip as the page has makes one strip. An empty page gets 1, as 0 is no
    // valid value.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, f.height ? f.height : 1);
}

// White is zero for the coder: the module's rows turned over, row by row.
bool write_group4_strip(TIFF *tif, PageRows &page) {
    if (page.facts().height == 0) return true;
    if (TIFFWriteBufferSetup(tif, nullptr, kCodedBuffer) != 1) return false;
    uint32_t y = 0;
    bool ok = true;
    for_each_packed_row(page, true, [&](const uint8_t *row) {
        ok = ok && TIFFWriteScanline(tif, const_cast<uint8_t *>(row), y++, 0) == 1;
    });
    return ok;
}

void group4_code(PageRows &page, const CodedBytes &take) {
    std::string why = unwritable_page(page.facts());
    if (!why.empty()) fail(why);
    StripOnlyFile file;
    file.take = &take;
    std::string error = "libtiff failed";
    TiffHandle writer = open_strip_only(file, &error);
    if (!writer) fail(error);
    set_group4_page_fields(writer.get(), page.facts());
    file.keeping = true;
    bool written = write_group4_strip(writer.get(), page) && TIFFFlushData(writer.get()) == 1;
    file.keeping = false;
    if (file.failure) std::rethrow_exception(file.failure);
    if (!written) fail(error);
}
