// BMP as the module describes the page: its own DIB header and colour table,
// then its bottom-up rows as delivered, padded to 4 bytes.
#include <string>

#include "writers/out_stream.h"
#include "writers/writers.h"

namespace {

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
    put_u32(h, 14 + dibBytes + pixelBytes);
    put_u16(h, 0);
    put_u16(h, 0);
    put_u32(h, 14 + dibBytes);
    return h;
}

}  // namespace

void write_bmp(const std::string &path, const PageImage &page) {
    const std::vector<uint8_t> &dib = page.facts.dibHeader;
    if (dib.size() < 40) throw FaxError(path + ": the module gave no DIB header");
    OutStream out(path);
    std::vector<uint8_t> head = file_header(uint32_t(dib.size()), uint32_t(page.rows.size()));
    out.write(head.data(), head.size());
    out.write(dib.data(), dib.size());
    out.write(page.rows.data(), page.rows.size());
    out.close();
}
