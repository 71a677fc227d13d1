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

#include "tests/support/libtiff_fax.h"
#include "tests/support/pbm.h"
#include "tests/support/fax_builder.h"

namespace interop {

using faxtest::Bitmap;
using faxtest::G3Page;
using faxtest::libtiff_decode;
using faxtest::libtiff_g3;
using faxtest::LibtiffMemoryFile;
using faxtest::read_pbm;
using faxtest::to_pbm;
using faxtest::wrap_g3_stream;
using faxtest::wrap_g3_strips;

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
    // ghostscript's rendering of a PostScript page at 204 x 196 dpi, through
    // the given device (pbmraw for a PBM), into the file it writes.
    std::vector<uint8_t> ghostscript(const std::string &program, uint32_t width, uint32_t height,
                                     const std::string &device);
    Bitmap render_postscript(const std::string &program, uint32_t width, uint32_t height);
    // What a command makes of the page: {in} names the page as a PBM,
    // {out} the file the command writes.
    std::vector<uint8_t> coded_by(const Bitmap &image, const std::string &command);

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

using faxtest::embed_as_fax;

// A stream of coded rows each led by an EOL that ends on a byte boundary
// (as pbm2g3 -a writes it) as strips of rowsPerStrip rows, each strip led by
// an EOL with fill. Throws on a stream that is not so aligned.
std::vector<std::vector<uint8_t>> split_aligned_rows(const std::vector<uint8_t> &stream, uint32_t rows,
                                                     uint32_t rowsPerStrip);
// The bit positions just past each EOL (eleven 0 bits or more and a 1) of a stream.
std::vector<size_t> eol_ends(const std::vector<uint8_t> &stream);

// Bytes of seeded filler for host files around the fax data.
std::vector<uint8_t> filler(size_t size, uint32_t seed);

}  // namespace interop
