// PNG through libpng: 1-bit greyscale, where a 1 bit is white as in the
// module's rows; the resolution goes into pHYs.
#include "writers/writers.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// libpng reports errors by longjmp; this turns them into a message.
[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    // The error pointer is the string given to PngWriteStruct, so that string must outlive every
    // libpng call.
    auto *text = static_cast<std::string *>(png_get_error_ptr(png));
    *text = message;
    // libpng does not allow an error handler to return; this lands at the setjmp in
    // write_png_rows.
    png_longjmp(png, 1);
}

// Owns libpng's two write structures. Either pointer stays null when its allocation fails, so the
// caller checks both before using them.
class PngWriteStruct {
public:
    explicit PngWriteStruct(std::string *error) {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, on_png_error, nullptr);
        if (png_) info_ = png_create_info_struct(png_);
    }
    ~PngWriteStruct() { png_destroy_write_struct(&png_, &info_); }
    PngWriteStruct(const PngWriteStruct &) = delete;
    PngWriteStruct &operator=(const PngWriteStruct &) = delete;

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// libpng's own writer says only "Write Error"; this one says why, as the
// other formats do.
void write_to_file(png_structp png, png_bytep data, png_size_t n) {
    auto *f = static_cast<std::FILE *>(png_get_io_ptr(png));
    errno = 0;
    if (std::fwrite(data, 1, n, f) == n) return;
    thread_local char message[160];
    std::snprintf(message, sizeof message, "cannot write: %s", std::strerror(errno ? errno : EIO));
    png_error(png, message);
}

void flush_file(png_structp png) { std::fflush(static_cast<std::FILE *>(png_get_io_ptr(png))); }

// Everything between setjmp and the end lives outside it: no destructors are skipped.
// Each step is its own setjmp: a band is fetched (and may throw) outside them.
bool write_png_head(PngWriteStruct &s, std::FILE *f, const PageFacts &facts) {
    png_structp png = s.png();
    png_infop info = s.info();
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, f, write_to_file, flush_file);
    png_set_IHDR(png, info, facts.width, facts.height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (facts.xPelsPerMeter && facts.yPelsPerMeter)
        png_set_pHYs(png, info, facts.xPelsPerMeter, facts.yPelsPerMeter, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    return true;
}

bool write_png_band(PngWriteStruct &s, const RowBand &band, RowPacker &packer) {
    png_structp png = s.png();
    if (setjmp(png_jmpbuf(png))) return false;
    for (uint32_t i = 0; i < band.count; ++i) png_write_row(png, packer.pack(band.top_down_row(i)));
    return true;
}

bool write_png_end(PngWriteStruct &s) {
    png_structp png = s.png();
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, s.info());
    return true;
}

class PngWriter : public PageWriter {
public:
    PngWriter(std::FILE *file, std::string shown) : file_(file), shown_(std::move(shown)) {}
    void add(PageRows &page) override {
        std::string error = "libpng failed";
        PngWriteStruct s(&error);
        if (!s.png() || !s.info()) throw FaxError(shown_ + ": not enough memory for libpng");
        RowPacker packer(page.facts().width, false);
        if (!write_png_head(s, file_, page.facts())) throw FaxError(shown_ + ": " + error);
        while (page.next())
            if (!write_png_band(s, page.band(), packer)) throw FaxError(shown_ + ": " + error);
        if (!write_png_end(s)) throw FaxError(shown_ + ": " + error);
    }

private:
    std::FILE *file_;
    std::string shown_;
};

}  // namespace

std::unique_ptr<PageWriter> open_png_writer(std::FILE *file, const std::string &shown) {
    return std::make_unique<PngWriter>(file, shown);
}
