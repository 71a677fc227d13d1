/*
 * Makes test pages and the coded bytes to go with them. Pages come either from outside programs,
 * which Netpbm runs through the shell on files in its scratch directory, or from generators here
 * that depend only on their arguments, such as a seed. A Netpbm method writes its input file, runs
 * the command and reads the result back; the file names are fixed, so one object can serve one
 * conversion at a time. Failures surface as std::runtime_error. eol_ends finds the row boundaries
 * in a coded stream, and split_aligned_rows uses them to cut it into strips.
 */
#include "tests/interop/sample_pages.h"

#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace interop {

namespace {

std::vector<uint8_t> read_file(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path &p, const std::vector<uint8_t> &bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string quoted(const std::filesystem::path &p) { return "'" + p.string() + "'"; }

}  // namespace

// ---------------------------------------------------------------- netpbm

Netpbm::Netpbm() {
    // The process id keeps concurrent processes apart and the atomic counter keeps objects within
    // one process apart, so no two live objects share a directory.
    static std::atomic<unsigned> serial{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("fax-interop-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(dir_);
}

Netpbm::~Netpbm() {
    // With an error_code, remove_all reports a file system error instead of throwing; an exception
    // leaving a destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void Netpbm::run(const std::string &command) const {
    int status = std::system(command.c_str());
    // std::system gives a wait status, not an exit code: -1 means no child could be made, and
    // WEXITSTATUS has a meaning only once WIFEXITED holds, so a child killed by a signal must be
    // caught first.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("failed: " + command);
}

Bitmap Netpbm::render_text(const std::vector<std::string> &lines, bool fixedFont, unsigned enlarge) {
    std::string text;
    for (const std::string &line : lines) text += line + "\n";
    write_file(path("text.txt"), std::vector<uint8_t>(text.begin(), text.end()));
    run(std::string("pbmtext -quiet") + (fixedFont ? " -builtin fixed" : "") + " < " + quoted(path("text.txt")) +
        " | pamenlarge -quiet " + std::to_string(enlarge) + " > " + quoted(path("text.pbm")));
    std::vector<Bitmap> images = read_pbm(read_file(path("text.pbm")));
    if (images.size() != 1) throw std::runtime_error("pbmtext gave no single image");
    return images[0];
}

std::vector<uint8_t> Netpbm::pbmtog3(const Bitmap &image, const std::string &options) {
    write_file(path("page.pbm"), to_pbm({image}));
    // The options go in unquoted, so the shell splits one string into several arguments; only the
    // paths are quoted.
    run("pbmtog3 -quiet -nofixedwidth " + options + " " + quoted(path("page.pbm")) + " > " +
        quoted(path("page.g3")));
    return read_file(path("page.g3"));
}

std::vector<uint8_t> Netpbm::ghostscript(const std::string &program, uint32_t width, uint32_t height,
                                         const std::string &device) {
    write_file(path("page.ps"), std::vector<uint8_t>(program.begin(), program.end()));
    // -g sets the page in pixels, not points: at 204 dpi a width of 1728 spans 1728 / 204 * 72,
    // about 610 points, which the program has to draw within.
    run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + device + " -r204x196 -g" + std::to_string(width) + "x" +
        std::to_string(height) + " -sOutputFile=" + quoted(path("page.gs")) + " " + quoted(path("page.ps")));
    return read_file(path("page.gs"));
}

Bitmap Netpbm::render_postscript(const std::string &program, uint32_t width, uint32_t height) {
    std::vector<Bitmap> images = read_pbm(ghostscript(program, width, height, "pbmraw"));
    if (images.size() != 1 || images[0].width != width || images[0].height != height)
        throw std::runtime_error("ghostscript gave no page of the size asked for");
    return images[0];
}

std::vector<uint8_t> Netpbm::coded_by(const Bitmap &image, const std::string &command) {
    write_file(path("page.pbm"), to_pbm({image}));
    std::error_code ignored;
    // The name is the same for each call, so without this a command that exits with 0 but writes
    // nothing would hand back the previous call's bytes. Now read_file throws instead.
    std::filesystem::remove(path("page.out"), ignored);
    std::string line = command;
    // Replaces a placeholder as often as it occurs. The search starts over from the front each
    // time, so the loop ends only because the inserted path does not itself contain the
    // placeholder.
    for (auto [name, file] : {std::pair<std::string, std::string>{"{in}", "page.pbm"}, {"{out}", "page.out"}})
        for (size_t at; (at = line.find(name)) != std::string::npos;) line.replace(at, name.size(), quoted(path(file)));
    run(line);
    return read_file(path("page.out"));
}

// Counts 0 bits, highest bit of each byte first, and records the position after a 1 that follows
// at least eleven of them. The bytes 00 18 give 12: eleven zeros, then the 1 at bit 11; the next 1
// has no zeros before it and adds nothing. Zeros at the end with no 1 after them are not an EOL.
std::vector<size_t> eol_ends(const std::vector<uint8_t> &stream) {
    std::vector<size_t> ends;
    size_t zeros = 0;
    for (size_t bit = 0; bit < 8 * stream.size(); ++bit) {
        if (!(stream[bit / 8] & (0x80 >> (bit % 8)))) {
            ++zeros;
            continue;
        }
        if (zeros >= 11) ends.push_back(bit + 1);
        zeros = 0;
    }
    return ends;
}

std::vector<std::vector<uint8_t>> split_aligned_rows(const std::vector<uint8_t> &stream, uint32_t rows,
                                                     uint32_t rowsPerStrip) {
    std::vector<size_t> ends = eol_ends(stream);
    // More EOLs than rows are accepted; those after the last row stay in the last strip.
    if (ends.size() < rows) throw std::runtime_error("the stream has fewer EOLs than rows");
    std::vector<std::vector<uint8_t>> strips;
    // rowsPerStrip must be above 0, or the loop would not advance. The last strip may hold fewer
    // rows.
    for (uint32_t first = 0; first < rows; first += rowsPerStrip) {
        // From the EOL's last byte, 00000001, to the next strip's; a 0 byte before it makes the fill.
        size_t from = ends[first], to = first + rowsPerStrip < rows ? ends[first + rowsPerStrip] : 8 * stream.size() + 8;
        // Both positions count bits and lie just past an EOL, so dividing by 8 and taking 1 away
        // gives the index of its 01 byte. With an EOL ending at bit 16, the copy starts at byte 1.
        // For the last strip, 8 * size + 8 comes out as size, the end of the stream. Only the EOLs
        // that lead a strip are checked for alignment.
        if (from % 8 || to % 8) throw std::runtime_error("an EOL does not end on a byte boundary");
        std::vector<uint8_t> strip = {0x00};
        strip.insert(strip.end(), stream.begin() + static_cast<std::ptrdiff_t>(from / 8 - 1),
                     stream.begin() + static_cast<std::ptrdiff_t>(to / 8 - 1));
        strips.push_back(std::move(strip));
    }
    return strips;
}

// ---------------------------------------------------------------- content

namespace {

const std::vector<std::string> &letter_lines() {
    static const std::vector<std::string> lines = {
        "Dear Sir or Madam,",
        "",
        "Thank you for your order of 14 March. The parts you asked for",
        "(items 2041-A to 2047-C) leave our works on Monday; the invoice",
        "follows by post. Please check the quantities on the enclosed list",
        "and call us at once if anything is missing or damaged.",
        "",
        "Delivery: 3 pallets, 412 kg gross, insured at 1,890.00 per pallet.",
        "Terms: 30 days net, 2% discount within 10 days of the invoice date.",
        "",
        "    Ref.   Qty   Description                 Unit     Total",
        "    2041    12   Bearing housing, cast        41.50    498.00",
        "    2043     4   Shaft 25 mm x 600 mm         88.00    352.00",
        "    2047   120   Hex bolt M10 x 40, zinc       0.36     43.20",
        "",
        "With kind regards,",
        "",
        "    J. Q. Sample, Dispatch Office",
        "",
        "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`{|}~",
    };
    return lines;
}

// Copies src onto dst at (x, y), cut at dst's edges; black wins.
void stamp(Bitmap &dst, const Bitmap &src, uint32_t x, uint32_t y) {
    for (uint32_t sy = 0; sy < src.height && y + sy < dst.height; ++sy)
        for (uint32_t sx = 0; sx < src.width && x + sx < dst.width; ++sx)
            if (src.black(sx, sy)) dst.set_black(x + sx, y + sy);
}

// One engine serves a whole page, so each draw affects the ones after it: adding, dropping or
// reordering calls to below changes the page a seed gives. n must not be 0.
class Bits {
public:
    explicit Bits(uint32_t seed) : engine_(seed) {}
    // The engine's raw output is fixed by the language; its distributions are not.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(engine_() % n); }

private:
    std::mt19937 engine_;
};

void random_pixels(Bitmap &page, uint32_t y, Bits &bits) {
    for (uint32_t x = 0; x < page.width; ++x)
        if (bits.below(2)) page.set_black(x, y);
}

void random_runs(Bitmap &page, uint32_t y, Bits &bits, uint32_t longest) {
    bool black = bits.below(2);
    for (uint32_t x = 0; x < page.width;) {
        // A run is at least 1 pixel, so x moves on each time. The last run can reach past the
        // right edge and goes to paint_black uncut.
        uint32_t run = 1 + bits.below(longest);
        if (black) page.paint_black(y, x, run);
        x += run;
        black = !black;
    }
}

}  // namespace

Bitmap text_page(Netpbm &netpbm, uint32_t width, uint32_t height, bool fixedFont, unsigned enlarge) {
    Bitmap page(width, height);
    Bitmap block = netpbm.render_text(letter_lines(), fixedFont, enlarge);
    const uint32_t margin = width / 12;
    // Paragraph after paragraph down the page, each shifted a little, so no
    // two strips look alike.
    uint32_t shift = 0;
    for (uint32_t y = margin / 2; y < height; y += block.height + 8 * enlarge) {
        stamp(page, block, margin + shift, y);
        // The modulus keeps the shift within 0 to margin, and the + 1 avoids a division by zero on
        // pages narrower than 12 pixels. At width 1728 the margin is 144; with enlarge 2 the
        // shifts go 0, 14 and so on to 140, then 154 % 145 = 9.
        shift = (shift + 7 * enlarge) % (margin + 1);
    }
    return page;
}

Bitmap noise_page(uint32_t width, uint32_t height, uint32_t seed) {
    Bitmap page(width, height);
    Bits bits(seed);
    for (uint32_t y = 0; y < height; ++y) {
        switch (bits.below(6)) {
        case 0: random_pixels(page, y, bits); break;
        case 1: random_runs(page, y, bits, 8); break;
        case 2: random_runs(page, y, bits, 80); break;
        // Runs of up to 3000 pixels often outlast the row, which leaves it with few colour changes
        // or none.
        case 3: random_runs(page, y, bits, 3000); break;
        case 4: break;  // all white
        default: page.paint_black(y, 0, width); break;
        }
    }
    return page;
}

Bitmap long_runs_page(uint32_t width, uint32_t height) {
    // Runs from the row's start, white first; the rest of the row takes the
    // next colour.
    static const std::vector<std::vector<uint32_t>> rows = {
        {2600},
        {0},
        {width},
        {1, 4300},
        {1728, 1792, 64},
        {63, 64, 65, 127, 128},
        {2560, 2561},
        {2623, 2624, 1},
        {0, 5119},
        {5120, 1, 1},
    };
    Bitmap page(width, height);
    for (uint32_t y = 0; y < height; ++y) {
        uint32_t x = 0;
        bool black = false;
        for (uint32_t run : rows[y % rows.size()]) {
            // Runs that would start past the edge are dropped, so one table serves narrow and wide
            // pages.
            if (x >= width) break;
            if (black) page.paint_black(y, x, run);
            x += run;
            black = !black;
        }
        // After an odd number of runs the next colour is black. The row 63, 64, 65, 127, 128 ends
        // at x = 447 and is black from there on; the row with a single 0 is black from its first
        // pixel.
        if (black && x < width) page.paint_black(y, x, width - x);
    }
    return page;
}

std::vector<uint8_t> filler(size_t size, uint32_t seed) {
    Bits bits(seed);
    std::vector<uint8_t> out(size);
    for (uint8_t &b : out) b = static_cast<uint8_t>(bits.below(256));
    return out;
}

}  // namespace interop
