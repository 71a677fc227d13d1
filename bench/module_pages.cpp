/*
 * Lends a page's bytes to the module as a host file held in memory, so that reading a page touches
 * no disk. An Image opens the module over those bytes and closes it when it goes out of scope.
 * load_fax_page uses one to take the size and strip count from the tag record, and
 * module_read_page opens another for each read, so a timed read includes opening and closing.
 */
#include "bench/module_pages.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "Fax/Fax.h"

namespace bench {

namespace {

// Borrows the bytes: the vector must outlive the file and keep its size.
struct MemoryFile {
    const Bytes *bytes;
    uint32_t position;
};

int32_t FAX_CDECL file_open(FaxValue, int32_t, FaxValue *) { return 0; }
void FAX_CDECL file_close(FaxValue) {}
// Cuts the count at the end: with 10 bytes, position 8 and count 4 it copies 2, and from the end
// on it returns 0.
int32_t FAX_CDECL file_read(FaxValue f, void *dest, uint32_t count) {
    MemoryFile &m = *reinterpret_cast<MemoryFile *>(f);
    size_t size = m.bytes->size();
    uint32_t n = m.position < size ? static_cast<uint32_t>(std::min<size_t>(count, size - m.position)) : 0;
    std::memcpy(dest, m.bytes->data() + m.position, n);
    m.position += n;
    return static_cast<int32_t>(n);
}
// Unsigned wrap-around makes a backward move work: position 10 plus 0xFFFFFFFC is 6.
uint32_t FAX_CDECL file_seek(FaxValue f, uint32_t offset, int32_t origin) {
    MemoryFile &m = *reinterpret_cast<MemoryFile *>(f);
    m.position = origin == 0 ? offset : m.position + offset;
    return m.position;
}
const IoProcs kMemoryProcs = {file_open, file_close, file_read, nullptr, file_seek};

// The open image of a page, closed with the object.
class Image {
public:
    // When this throws, the destructor does not run, so a failed open is not closed here.
    Image(const FaxPage &page) : file_{&page.bytes, 0} {
        if (VXDLinit_image(0, &handle_, reinterpret_cast<FaxValue>(&file_), 0, 0, &kMemoryProcs) != RC_OK)
            throw std::runtime_error(page.name + ": the module cannot open the page");
    }
    ~Image() { VXDLclose_image(handle_); }
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;
    FaxHandle handle() const { return handle_; }

private:
    // The module is given this member's address, which is why an Image cannot be copied.
    MemoryFile file_;
    FaxHandle handle_ = 0;
};

}  // namespace

FaxPage load_fax_page(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot read");
    FaxPage page;
    page.name = path;
    page.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    Image image(page);
    TiffHeader tiff;
    if (GetTiffHeader(image.handle(), &tiff) != RC_OK) throw std::runtime_error(path + ": no tag record");
    page.width = tiff.width;
    page.height = tiff.height;
    page.strips = tiff.stripsPerImage;
    return page;
}

// Rounds up to whole 32-bit words: 1728 pixels take 216 bytes, 1729 take 220.
uint32_t dib_stride(const FaxPage &page) { return (page.width + 31) / 32 * 4; }

__attribute__((noinline)) void module_read_page(const FaxPage &page, Bytes &dib) {
    Image image(page);
    if (VXDLread_rows(image.handle(), dib.data(), page.height, dib_stride(page), 0, nullptr) != RC_OK)
        throw std::runtime_error(page.name + ": the module cannot read the page");
}

}  // namespace bench
