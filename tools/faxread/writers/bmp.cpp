// BMP as the module describes the page: its own DIB header and colour table,
// then its bottom-up rows as delivered, padded to 4 bytes. The rows come
// top-down, so each band goes to its place from the file's end; where the
// output cannot seek (a pipe), the rows are written top-down instead, the
// height negative as BMP has it for top-down rows.
#include <cerrno>
#include <cstring>
#include <string>
#if !defined(_WIN32)
#include <fcntl.h>
#endif

#include "writers/writers.h"

namespace {

// Low byte first, as BMP stores its numbers: 0x1234 becomes 34 12.
void put_u16(std::vector<uint8_t> &b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put_u32(std::vector<uint8_t> &b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// BITMAPFILEHEADER.
std::vector<uint8_t> file_header(uint32_t dibBytes, uint32_t pixelBytes) {
    std::vector<uint8_t> h;
    h.push_back('B');
    h.push_back('M');
    // The file header takes 14 bytes. With a 48-byte DIB header and colour table and 475200 bytes
    // of rows, the file size is 475262 and the rows start at 62.
    put_u32(h, 14 + dibBytes + pixelBytes);
    put_u16(h, 0);
    put_u16(h, 0);
    put_u32(h, 14 + dibBytes);
    return h;
}

// Whether bands can be put in place by seeking: a regular file not opened for appending.
bool can_seek(std::FILE *file) {
    if (std::ftell(file) < 0) return false;
#if !defined(_WIN32)
    int flags = fcntl(fileno(file), F_GETFL);
    if (flags < 0 || (flags & O_APPEND)) return false;
#endif
    return true;
}

class BmpWriter : public PageWriter {
public:
    BmpWriter(std::FILE *file, std::string shown) : file_(file), shown_(std::move(shown)) {}
    void add(PageRows &page) override {
        const PageFacts &f = page.facts();
        std::vector<uint8_t> dib = f.dibHeader;
        if (dib.size() < 40) throw FaxError(shown_ + ": the module gave no DIB header");
        uint32_t pixelBytes = page.stride() * f.height;
        std::vector<uint8_t> head = file_header(uint32_t(dib.size()), pixelBytes);
        long start = std::ftell(file_);
        bool seeking = can_seek(file_);
        if (!seeking) {
            int32_t topDown = -int32_t(f.height);
            std::memcpy(dib.data() + 8, &topDown, 4);
        }
        write_or_fail(file_, shown_, head.data(), head.size());
        write_or_fail(file_, shown_, dib.data(), dib.size());
        long pixels = start + long(head.size() + dib.size());
        while (page.next()) {
            const RowBand &band = page.band();
            if (seeking) {
                seek(pixels + long(f.height - band.first - band.count) * long(band.stride));
                write_or_fail(file_, shown_, band.rows.data(), band.rows.size());
            } else {
                for (uint32_t i = 0; i < band.count; ++i) write_or_fail(file_, shown_, band.top_down_row(i), band.stride);
            }
        }
        if (seeking) seek(pixels + long(pixelBytes));
    }

private:
    void seek(long at) {
        if (std::fseek(file_, at, SEEK_SET) != 0) throw FaxError(shown_ + ": cannot seek: " + std::strerror(errno));
    }

    std::FILE *file_;
    std::string shown_;
};

}  // namespace

std::unique_ptr<PageWriter> open_bmp_writer(std::FILE *file, const std::string &shown) {
    return std::make_unique<BmpWriter>(file, shown);
}
