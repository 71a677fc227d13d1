// PNG through libpng: 1-bit greyscale, where a 1 bit is white as in the
// module's rows; the resolution goes into pHYs.
#include "writers/writers.h"

#include <png.h>

namespace {

// libpng reports errors by longjmp; this turns them into a message.
[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    auto *text = static_cast<std::string *>(png_get_error_ptr(png));
    *text = message;
    png_longjmp(png, 1);
}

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

// Everything between setjmp and the end lives outside it: no destructors are skipped.
bool write_png_rows(PngWriteStruct &s, std::FILE *f, const PageImage &page, RowPacker &rows) {
    png_structp png = s.png();
    png_infop info = s.info();
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_set_IHDR(png, info, page.facts.width, page.facts.height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (page.facts.xPelsPerMeter && page.facts.yPelsPerMeter)
        png_set_pHYs(png, info, page.facts.xPelsPerMeter, page.facts.yPelsPerMeter, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (uint32_t y = 0; y < page.facts.height; ++y) png_write_row(png, rows.row(y));
    png_write_end(png, info);
    return true;
}

class PngWriter : public PageWriter {
public:
    PngWriter(std::FILE *file, std::string shown) : file_(file), shown_(std::move(shown)) {}
    void add(const PageImage &page) override {
        std::string error = "libpng failed";
        PngWriteStruct s(&error);
        if (!s.png() || !s.info()) throw FaxError(shown_ + ": not enough memory for libpng");
        RowPacker rows(page, false);
        if (!write_png_rows(s, file_, page, rows)) throw FaxError(shown_ + ": " + error);
    }

private:
    std::FILE *file_;
    std::string shown_;
};

}  // namespace

std::unique_ptr<PageWriter> open_png_writer(std::FILE *file, const std::string &shown) {
    return std::make_unique<PngWriter>(file, shown);
}
