// Pages coded by independent encoders: libtiff's Group 3 one-dimensional
// coder and netpbm's pbmtog3, with content drawn by pbmtext or from seeded
// noise, wrapped into fax files. Shared by the interop data generator and
// the decoder benchmark (native only).
#pragma once

#include <stdint.h>
#include <tiffio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/interop/pbm.h"
#include "tests/support/fax_builder.h"

namespace interop {

// Runs netpbm's programs as processes over files in a private scratch
// directory, removed with the object. Throws when a program fails.
class Netpbm {
public:
    Netpbm();
    ~Netpbm();
    Netpbm(const Netpbm &) = delete;
    Netpbm &operator=(const Netpbm &) = delete;

    // pbmtext's rendering of the lines, enlarged by an integer factor.
    Bitmap render_text(const std::vector<std::string> &lines, bool fixedFont, unsigned enlarge);
    // pbmtog3 -nofixedwidth with extra options: the coded rows as it writes them.
    std::vector<uint8_t> pbmtog3(const Bitmap &image, const std::string &options);

private:
    std::filesystem::path path(const std::string &name) const { return dir_ / name; }
    void run(const std::string &command) const;

    std::filesystem::path dir_;
};

// A page of running text from pbmtext, set with margins like a letter.
Bitmap text_page(Netpbm &netpbm, uint32_t width, uint32_t height, bool fixedFont, unsigned enlarge);
// Seeded noise: rows of single random pixels, of short and of long random
// runs, and whole white and black rows. The same seed gives the same page.
Bitmap noise_page(uint32_t width, uint32_t height, uint32_t seed);
// Rows of runs around the code boundaries: 63/64, 1728/1792, 2560 and
// beyond, rows that start black, whole white and black rows.
Bitmap long_runs_page(uint32_t width, uint32_t height);

struct G3Page {
    const Bitmap *image;
    uint32_t rowsPerStrip;
    uint16_t fillOrder = 1;     // 1: first bit in the MSB; 2: in the LSB
    uint16_t photometric = 0;   // 0: white is zero; 1: black is zero
    uint32_t group3Options = 0; // 4: EOLs byte-aligned with fill bits
    bool rtc = false;           // end each strip with the return-to-control sequence
};

// A little-endian TIFF, one directory per page, coded by libtiff as
// COMPRESSION_CCITTFAX3, one-dimensional, an EOL before every row.
std::vector<uint8_t> libtiff_g3(const std::vector<G3Page> &pages);
// A little-endian TIFF of one page whose single strip is the given coded
// stream, unchanged (libtiff writes the container only).
std::vector<uint8_t> wrap_g3_stream(const std::vector<uint8_t> &stream, uint32_t width, uint32_t height,
                                    uint16_t fillOrder);
// libtiff's decoding of every page (TIFFReadScanline), 1 for black-coded runs.
std::vector<Bitmap> libtiff_decode(const std::vector<uint8_t> &tiff);

// libtiff over a TIFF in memory, mapped as libtiff maps a file; the bytes
// must outlive the object. Throws when libtiff cannot open them.
class LibtiffMemoryFile {
public:
    LibtiffMemoryFile(std::vector<uint8_t> &bytes, const char *mode);
    ~LibtiffMemoryFile();
    LibtiffMemoryFile(const LibtiffMemoryFile &) = delete;
    LibtiffMemoryFile &operator=(const LibtiffMemoryFile &) = delete;
    TIFF *tiff() const { return tif_; }

private:
    static tmsize_t read(thandle_t h, void *dest, tmsize_t n);
    static tmsize_t write(thandle_t h, void *src, tmsize_t n);
    static toff_t seek(thandle_t h, toff_t offset, int whence);
    static int close(thandle_t);
    static toff_t size(thandle_t h);
    static int map(thandle_t h, void **base, toff_t *size);
    static void unmap(thandle_t, void *, toff_t);

    std::vector<uint8_t> &bytes_;
    uint64_t pos_ = 0;
    TIFF *tif_;
};

using faxtest::embed_as_fax;

// Bytes of seeded filler for host files around the fax data.
std::vector<uint8_t> filler(size_t size, uint32_t seed);

}  // namespace interop
