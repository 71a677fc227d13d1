// libtiff over an open stdio file: the page source reads a fax file through
// it (its marker shown as TIFF's "II"), the TIFF writer writes through it.
// Each handle keeps its own first error; warnings are dropped.
#pragma once

#if defined(FAXREAD_HAVE_TIFF)
#include <tiffio.h>

#include <cstdio>
#include <string>

struct TiffStream {
    std::FILE *file = nullptr;
    std::string error;         // libtiff's first complaint, "module: text"
    bool markerAsTiff = false;  // reads show the file's first two bytes as "II"
};

// Null when libtiff cannot open it, with the reason in stream.error. The
// stream outlives the handle; TIFFClose leaves the file open.
TIFF *open_tiff_stream(TiffStream &stream, const std::string &name, const char *mode);
#endif
