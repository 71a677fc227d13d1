/*
 * Gives libtiff a set of callbacks that work on the stdio file in a TiffStream, which travels
 * through them as the opaque handle. Reads, writes and seeks share that file's one position.
 * Messages arrive with the same TiffStream as user data, so errors stay with the handle they
 * belong to.
 */
#include "libtiff_stream.h"

#if defined(FAXREAD_HAVE_TIFF)
#include <stdio.h>

#include <cstdarg>

namespace {

TiffStream &stream_of(thandle_t h) { return *static_cast<TiffStream *>(h); }

tmsize_t read_stream(thandle_t h, void *buffer, tmsize_t size) {
    TiffStream &s = stream_of(h);
    off_t at = ftello(s.file);
    size_t got = fread(buffer, 1, size_t(size), s.file);
    // Only file offsets 0 and 1 are changed, wherever the read began: one starting at 1 has just
    // its first byte replaced.
    if (s.markerAsTiff)
        for (off_t i = at; i < 2 && i < at + off_t(got); ++i) static_cast<char *>(buffer)[i - at] = 'I';
    return tmsize_t(got);
}

tmsize_t write_stream(thandle_t h, void *buffer, tmsize_t size) {
    return tmsize_t(fwrite(buffer, 1, size_t(size), stream_of(h).file));
}

toff_t seek_stream(thandle_t h, toff_t offset, int whence) {
    std::FILE *f = stream_of(h).file;
    if (fseeko(f, off_t(offset), whence) != 0) return toff_t(-1);
    return toff_t(ftello(f));
}

int leave_open(thandle_t) { return 0; }

// The position is put back, as libtiff's next read or write goes on from it.
toff_t stream_size(thandle_t h) {
    std::FILE *f = stream_of(h).file;
    off_t at = ftello(f);
    fseeko(f, 0, SEEK_END);
    off_t size = ftello(f);
    fseeko(f, at, SEEK_SET);
    return toff_t(size);
}

// 0 means no mapping, so libtiff reads through read_stream, where the marker is replaced.
int no_map(thandle_t, void **, toff_t *) { return 0; }
void no_unmap(thandle_t, void *, toff_t) {}

// The first complaint is the one that explains.
int keep_error(TIFF *, void *user, const char *module, const char *fmt, va_list ap) {
    TiffStream &s = *static_cast<TiffStream *>(user);
    // Returning 1 keeps libtiff from passing the message on to its global handler.
    if (!s.error.empty()) return 1;
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    s.error = std::string(module && *module ? module : "libtiff") + ": " + text;
    return 1;
}

int drop_warning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

}  // namespace

TIFF *open_tiff_stream(TiffStream &stream, const std::string &name, const char *mode) {
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, keep_error, &stream);
    TIFFOpenOptionsSetWarningHandlerExtR(options, drop_warning, &stream);
    TIFF *tif = TIFFClientOpenExt(name.c_str(), mode, &stream, read_stream, write_stream, seek_stream, leave_open,
                                  stream_size, no_map, no_unmap, options);
    // libtiff has copied the handlers by now, but still points to stream.
    TIFFOpenOptionsFree(options);
    return tif;
}
#endif
