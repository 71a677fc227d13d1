// libtiff over an open stdio file: the page source reads a fax file through
// it (its marker shown as TIFF's "II"), the TIFF writer writes through it.
// Each handle keeps its own first error, and the first warning of the fax
// decoders (a row of the wrong length); other warnings are dropped.
#pragma once

#include <tiffio.h>

#include <cstdio>
#include <memory>
#include <string>

#include "io/file_window.h"

struct TiffStream {
    std::FILE *file = nullptr;
    std::string error;         // libtiff's first complaint, "module: text"
    std::string rowWarning;    // the fax decoders' first warning since cleared, "module: text"
    bool markerAsTiff = false;  // reads show the file's first two bytes as "II"
    // libtiff's small reads, writes and moves between directories are
    // served from memory: a window over a file it reads, or one over a file
    // it writes (in the file once libtiff closes).
    std::unique_ptr<FileWindow> window;
    std::unique_ptr<WriteWindow> writes;
};

// Null when libtiff cannot open it, with the reason in stream.error. The
// stream outlives the handle; TIFFClose leaves the file open, with what was
// written in it (a failure to write it shows in stream.error).
TIFF *open_tiff_stream(TiffStream &stream, const std::string &name, const char *mode);
