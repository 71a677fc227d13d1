#include "io/libtiff_stream.h"

#include <stdio.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace {

TiffStream &stream_of(thandle_t h) { return *static_cast<TiffStream *>(h); }

tmsize_t read_stream(thandle_t h, void *buffer, tmsize_t size) {
    TiffStream &s = stream_of(h);
    if (s.writes) return tmsize_t(s.writes->read(buffer, size_t(size)));
    uint64_t at = s.window->position();
    int64_t got = s.window->read(buffer, size_t(size));
    if (got < 0) return -1;
    if (s.markerAsTiff)
        for (uint64_t i = at; i < 2 && i < at + uint64_t(got); ++i) static_cast<char *>(buffer)[i - at] = 'I';
    return tmsize_t(got);
}

// A move before the start of the file fails, as fseeko's would.
template <typename Window>
toff_t seek_window(Window &w, toff_t offset, int whence) {
    uint64_t from = whence == SEEK_CUR ? w.position() : 0;
    if (whence == SEEK_END) {
        int64_t size = int64_t(w.size());
        if (size < 0) return toff_t(-1);
        from = uint64_t(size);
    }
    uint64_t target = from + offset;
    if (target > uint64_t(INT64_MAX)) return toff_t(-1);
    w.seek(target);
    return target;
}

tmsize_t write_stream(thandle_t h, void *buffer, tmsize_t size) {
    TiffStream &s = stream_of(h);
    return s.writes && s.writes->write(buffer, size_t(size)) ? size : 0;
}

toff_t seek_stream(thandle_t h, toff_t offset, int whence) {
    TiffStream &s = stream_of(h);
    return s.writes ? seek_window(*s.writes, offset, whence) : seek_window(*s.window, offset, whence);
}

// The file stays open; what libtiff wrote goes into it.
int leave_open(thandle_t h) {
    TiffStream &s = stream_of(h);
    if (s.writes && !s.writes->flush() && s.error.empty()) s.error = std::string("cannot write: ") + std::strerror(errno);
    return 0;
}

toff_t stream_size(thandle_t h) {
    TiffStream &s = stream_of(h);
    return s.writes ? toff_t(s.writes->size()) : toff_t(s.window->size());
}

int no_map(thandle_t, void **, toff_t *) { return 0; }
void no_unmap(thandle_t, void *, toff_t) {}

// The first complaint is the one that explains.
int keep_error(TIFF *, void *user, const char *module, const char *fmt, va_list ap) {
    TiffStream &s = *static_cast<TiffStream *>(user);
    if (!s.error.empty()) return 1;
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    s.error = std::string(module && *module ? module : "libtiff") + ": " + text;
    return 1;
}

// The fax decoders (Fax3Decode1D, Fax4Decode, ...) only warn of a row that
// does not add up to the width, yet the row is damaged; other warnings (a
// tag of an unknown kind) say nothing of the pixels.
int keep_row_warning(TIFF *, void *user, const char *module, const char *fmt, va_list ap) {
    TiffStream &s = *static_cast<TiffStream *>(user);
    if (!s.rowWarning.empty() || !module || std::strncmp(module, "Fax", 3) != 0) return 1;
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    s.rowWarning = std::string(module) + ": " + text;
    return 1;
}

}  // namespace

TIFF *open_tiff_stream(TiffStream &stream, const std::string &name, const char *mode) {
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, keep_error, &stream);
    TIFFOpenOptionsSetWarningHandlerExtR(options, keep_row_warning, &stream);
    if (mode[0] == 'r') stream.window = std::make_unique<FileWindow>(stream.file);
    else stream.writes = std::make_unique<WriteWindow>(stream.file);
    TIFF *tif = TIFFClientOpenExt(name.c_str(), mode, &stream, read_stream, write_stream, seek_stream, leave_open,
                                  stream_size, no_map, no_unmap, options);
    TIFFOpenOptionsFree(options);
    return tif;
}
