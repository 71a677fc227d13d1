// BMP as the module describes the page: its own DIB header and colour table,
// then its bottom-up rows as delivered, padded to 4 bytes.
#include <string>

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

// Each add writes a complete BMP from its file header on, so one file suits one page. The FILE is
// not closed here.
class BmpWriter : public PageWriter {
public:
    BmpWriter(std::FILE *file, std::string shown) : file_(file), shown_(std::move(shown)) {}
    void add(const PageImage &page) override {
        const std::vector<uint8_t> &dib = page.facts.dibHeader;
        // Refused before anything is written, so no partial BMP comes of it.
        if (dib.size() < 40) throw FaxError(shown_ + ": the module gave no DIB header");
        std::vector<uint8_t> head = file_header(uint32_t(dib.size()), uint32_t(page.rows.size()));
        write_or_fail(file_, shown_, head.data(), head.size());
        write_or_fail(file_, shown_, dib.data(), dib.size());
        write_or_fail(file_, shown_, page.rows.data(), page.rows.size());
    }

private:
    std::FILE *file_;
    std::string shown_;
};

}  // namespace

std::unique_ptr<PageWriter> open_bmp_writer(std::FILE *file, const std::string &shown) {
    return std::make_unique<BmpWriter>(file, shown);
}
