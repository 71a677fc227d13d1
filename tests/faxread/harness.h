// What the faxread tests share: running faxread as a process, scratch
// folders, fax fixtures written by libtiff, and images decoded by netpbm.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/pbm.h"

namespace fs = std::filesystem;

namespace fr {

// Images as netpbm keeps them, the tests' one kind: 1 is black.
using Bitmap = faxtest::Bitmap;

// How a fixture page is described to libtiff.
struct FixturePage {
    Bitmap pixels;
    float xResolution = 204, yResolution = 196;  // 0: no resolution tags at all
    uint16_t resolutionUnit = 2;  // TIFF's: 2 inch, 3 centimetre
    uint32_t rowsPerStrip = 64;
    uint16_t compression = 3;  // TIFF's Compression value
    uint32_t group3Options = 0;  // bit 0: two-dimensional
    uint16_t fillOrder = 1;
    uint16_t photometric = 0;  // 0 white is zero, 1 black is zero
    std::vector<std::pair<uint16_t, std::string>> textTags = {};  // ASCII tags: tag, value
};

// A page of shapes and noise, the same for the same seed.
Bitmap pattern(uint32_t width, uint32_t height, uint32_t seed);

// A TIFF by libtiff in each page's coding (Group 3 1-D unless told),
// little-endian, marker made "FF".
void write_fax(const fs::path &path, const std::vector<FixturePage> &pages);
// The same file with its TIFF byte-order mark back, for libtiff to read.
fs::path as_tiff(const fs::path &faxFile, const fs::path &folder);
// Every page as libtiff decodes it.
std::vector<Bitmap> libtiff_pages(const fs::path &tiffFile);
// A page's coded strips as libtiff reads them raw, one after another.
std::vector<uint8_t> libtiff_raw_strips(const fs::path &tiffFile, uint16_t page);
uint16_t libtiff_compression(const fs::path &tiffFile, uint16_t page);
uint16_t libtiff_page_count(const fs::path &tiffFile);

// The images of a file as netpbm decodes it (pngtopnm, bmptopnm, tifftopnm, pnmtopnm).
std::vector<Bitmap> netpbm_decode(const fs::path &image);

// The faxread under test: FAXREAD_PROGRAM from the environment when set (the
// Windows build's tests name a program that runs faxread.exe under Wine),
// else the one of this build.
std::string faxread_program();
// Whether that is the Windows build, which is run here for the checks
// whose outputs do not depend on the platform.
bool testing_windows_build();

struct Outcome {
    int exitCode = -1;
    std::string out, err;
};
// faxread with these arguments, stdin empty, stdout and stderr kept.
Outcome faxread(const std::vector<std::string> &args);
// The same with standard input read from a file.
Outcome faxread_with_stdin(const fs::path &input, const std::vector<std::string> &args);
// A shell command's exit code, its output kept; stdin empty unless given.
Outcome shell(const std::string &command, const fs::path &input = "/dev/null");
std::string quoted(const std::string &s);
// The least address space in which faxread starts, loads the module and
// reports its version, to a MiB (prlimit --as): about 78 MiB on Debian 12
// (x86-64), most of it the shared libraries mapped (libtiff, tesseract,
// qpdf, ...). 0 when it does not start within 1 GiB.
uint64_t starting_address_space();
// A Python script (strictly UTF-8) run on text saved to a file in folder,
// the file's path its one argument: a reader of faxread's JSON.
Outcome python_on(const fs::path &folder, const std::string &script, const std::string &text);

// The bytes of a fax file as its directories lay them out, for planting
// faults: little-endian values, each page's directory offset from the chain,
// where a tag's entry and a page's next link lie.
uint16_t le16_at(const std::vector<uint8_t> &b, size_t at);
uint32_t le32_at(const std::vector<uint8_t> &b, size_t at);
void put_le32(std::vector<uint8_t> &b, size_t at, uint32_t v);
std::vector<uint32_t> page_directories(const std::vector<uint8_t> &b);
size_t tag_entry(const std::vector<uint8_t> &b, size_t page, uint16_t tag);
size_t next_link(const std::vector<uint8_t> &b, size_t page);
// Where the value of the last of a LONG tag's values lies (the entry itself for one value).
size_t last_long_value(const std::vector<uint8_t> &b, size_t page, uint16_t tag);

// Damage as it happens to fax files, on a file's bytes (little-endian, fax
// data at offset 0): the first page's tag rewritten as one LONG value, the
// header's first directory offset, a page's link to the next directory.
void change_first_page_tag(std::vector<uint8_t> &bytes, uint16_t tag, uint32_t (*change)(uint32_t));
void set_header_directory(std::vector<uint8_t> &bytes, uint32_t offset);
void set_next_directory(std::vector<uint8_t> &bytes, uint32_t page, uint32_t offset);
// A fax file whose first page's one strip claims 5000 bytes more than the
// file holds, as when the strip itself was cut.
std::vector<uint8_t> strip_past_the_end(const fs::path &good);
// DIR/good.fax, one page of PAGE in one strip, and DIR/cut.fax, the same
// cut in its strip; gives the cut file's path.
fs::path write_cut_fax(const fs::path &dir, const FixturePage &page);

std::vector<uint8_t> read_bytes(const fs::path &p);
void write_bytes(const fs::path &p, const std::vector<uint8_t> &bytes);
// The names in a folder, sorted, hidden ones too.
std::vector<std::string> names_in(const fs::path &folder);

// A fresh folder for one test, removed afterwards.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const fs::path &path() const { return path_; }
    fs::path operator/(const std::string &name) const { return path_ / name; }

private:
    fs::path path_;
};

fs::path sample_file();

}  // namespace fr
