// libtiff writes a one-strip TIFF into memory; the strip's bytes are the
// Group 4 data. Reading them back through libtiff keeps every offset its own.
#include "writers/group4.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "writers/writers.h"

namespace {

// A growing byte buffer that libtiff reads and writes as a file.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    // May lie beyond the end after a seek; reading there gives 0 bytes and writing fills the gap.
    uint64_t position = 0;
};

tmsize_t memory_read(thandle_t h, void *data, tmsize_t n) {
    auto *m = static_cast<MemoryFile *>(h);
    // Also keeps the unsigned subtraction below from wrapping when the position is past the end.
    if (m->position >= m->bytes.size()) return 0;
    size_t count = std::min<uint64_t>(uint64_t(n), m->bytes.size() - m->position);
    std::memcpy(data, m->bytes.data() + m->position, count);
    m->position += count;
    return tmsize_t(count);
}

tmsize_t memory_write(thandle_t h, void *data, tmsize_t n) {
    auto *m = static_cast<MemoryFile *>(h);
    uint64_t end = m->position + uint64_t(n);
    // Grows but never shrinks. With 8 bytes held, 4 bytes written at position 10 make 14, and
    // bytes 8 and 9 are zero.
    if (end > m->bytes.size()) m->bytes.resize(size_t(end));
    std::memcpy(m->bytes.data() + m->position, data, size_t(n));
    m->position = end;
    return n;
}

toff_t memory_seek(thandle_t h, toff_t offset, int whence) {
    auto *m = static_cast<MemoryFile *>(h);
    int64_t base = whence == SEEK_CUR ? int64_t(m->position) : whence == SEEK_END ? int64_t(m->bytes.size()) : 0;
    // toff_t is unsigned, so a step back arrives as a huge number and the cast makes it negative
    // again: -4 from the end of 8 bytes gives 4.
    int64_t target = base + int64_t(offset);
    if (target < 0) return toff_t(-1);
    m->position = uint64_t(target);
    return m->position;
}

// Nothing to release: the buffer belongs to group4_code, which reads it again after the writer has
// closed.
int memory_close(thandle_t) { return 0; }
toff_t memory_size(thandle_t h) { return static_cast<MemoryFile *>(h)->bytes.size(); }
// Returning 0 tells libtiff there is no mapping, so it uses memory_read.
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

// Both file and error must outlive the handle, which keeps pointers to them. The options can be
// freed at once because libtiff copies the handlers when it opens.
TiffHandle open_memory(MemoryFile &file, const char *mode, std::string *error) {
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, keep_error, error);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignore_warning, nullptr);
    TIFF *t = TIFFClientOpenExt("group4", mode, &file, memory_read, memory_write, memory_seek, memory_close,
                                memory_size, no_map, no_unmap, options);
    TIFFOpenOptionsFree(options);
    return TiffHandle(t);
}

[[noreturn]] void fail(const std::string &error) { throw FaxError("Group 4 coding failed: " + error); }

void write_page(TIFF *t, const PageImage &page, std::string *error) {
    set_group4_page_fields(t, page.facts);
    if (!write_group4_strip(t, page) || TIFFWriteDirectory(t) != 1) fail(*error);
}

std::vector<uint8_t> strip_bytes(TIFF *t, std::string *error) {
    uint64_t *counts = nullptr;
    // The strip bytes can stand alone as the page's data only if there is exactly one strip.
    if (TIFFNumberOfStrips(t) != 1 || !TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts)
        fail("libtiff wrote no single strip");
    std::vector<uint8_t> data(static_cast<size_t>(counts[0]));
    // The raw read returns the coded bytes without decoding them; a short count is a failure.
    if (!data.empty() && TIFFReadRawStrip(t, 0, data.data(), tmsize_t(data.size())) != tmsize_t(data.size()))
        fail(*error);
    return data;
}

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

// White is zero for the coder: the module's rows turned over, the whole
// page in one call, as libtiff's per-row path costs more than a small page's coding.
bool write_group4_strip(TIFF *tif, const PageImage &page) {
    // An empty page has no strip to write and counts as done.
    if (page.facts.height == 0) return true;
    std::vector<uint8_t> strip = packed_page(page, true);
    return TIFFWriteEncodedStrip(tif, 0, strip.data(), tmsize_t(strip.size())) == tmsize_t(strip.size());
}

std::vector<uint8_t> group4_code(const PageImage &page) {
    // strip_bytes needs one strip, which a page without pixels does not give.
    if (page.facts.width == 0 || page.facts.height == 0) throw FaxError("Group 4 coding failed: an empty page");
    MemoryFile file;
    // Stands as the reason when a call fails without libtiff reporting an error.
    std::string error = "libtiff failed";
    {
        // The writer ends with this block, so TIFFClose has flushed what it holds into the buffer
        // before the reader opens.
        TiffHandle writer = open_memory(file, "w", &error);
        if (!writer) fail(error);
        write_page(writer.get(), page, &error);
    }
    // The writer leaves the position wherever it last wrote.
    file.position = 0;
    TiffHandle reader = open_memory(file, "r", &error);
    if (!reader) fail(error);
    return strip_bytes(reader.get(), &error);
}
