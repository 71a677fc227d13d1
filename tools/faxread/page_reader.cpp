/*
 * Wraps the module's C-style calls so that failures become FaxError and the memory blocks it hands
 * over become vectors. The module keeps one current page per image: facts, decode and raw_strips
 * select theirs first, and the private helpers work on whatever page is selected. decode relies on
 * the facts read earlier for the same page, for the bit count as well as the size. Truncation is
 * noticed by watching the host file's count of short reads while the coded strips are copied.
 */
#include "page_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host_file.h"

namespace {

// A DIB header block handed over by address, locked.
class HandedDibBlock {
public:
    // The module gives an address here, but unlocking, freeing and sizing need the handle, so it
    // is looked up first. A null address gives handle 0, for which bytes() is empty and the
    // destructor does nothing.
    explicit HandedDibBlock(void *address) : handle_(address ? fax_global_handle(address) : 0), address_(address) {}
    ~HandedDibBlock() {
        if (!handle_) return;
        // The block arrives locked, so it is unlocked before it is freed.
        fax_global_unlock(handle_);
        fax_global_free(handle_);
    }
    HandedDibBlock(const HandedDibBlock &) = delete;
    HandedDibBlock &operator=(const HandedDibBlock &) = delete;

    std::vector<uint8_t> bytes() const {
        if (!handle_) return {};
        const uint8_t *p = static_cast<const uint8_t *>(address_);
        return std::vector<uint8_t>(p, p + fax_global_size(handle_));
    }

private:
    FaxHandle handle_;
    void *address_;
};

// A strip data block handed over by handle, unlocked.
class HandedStripBlock {
public:
    explicit HandedStripBlock(FaxHandle handle) : handle_(handle) {}
    ~HandedStripBlock() {
        if (handle_) fax_global_free(handle_);
    }
    HandedStripBlock(const HandedStripBlock &) = delete;
    HandedStripBlock &operator=(const HandedStripBlock &) = delete;

    // Copies the bytes while the block is locked; the destructor frees it afterwards. A missing
    // block, a zero count or a failed lock all give an empty vector.
    std::vector<uint8_t> bytes(uint32_t count) const {
        if (!handle_ || count == 0) return {};
        const uint8_t *p = static_cast<const uint8_t *>(fax_global_lock(handle_));
        if (!p) return {};
        std::vector<uint8_t> copy(p, p + count);
        fax_global_unlock(handle_);
        return copy;
    }

private:
    FaxHandle handle_;
};

uint32_t read_u32(const std::vector<uint8_t> &b, size_t at) {
    uint32_t v = 0;
    // A field that would run past the end reads as 0. The bytes are taken in the host's own order.
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Rounds a row of 1-bit pixels up to whole 32-bit words: 1728 pixels take 54 words or 216 bytes,
// 1729 take 55 words or 220 bytes.
uint32_t dib_stride(uint32_t width) { return (width + 31) / 32 * 4; }

// A broken size must not ask for half a gigabyte: a fax page is well under one
// megabyte, the largest bilevel scans below a hundred.
constexpr uint64_t kLargestPage = uint64_t(256) << 20;

}  // namespace

FaxImage::FaxImage(const FaxApi &api, std::string path) : api_(api), path_(std::move(path)) {
    const IoProcs &io = stdio_procs();
    if (io.open(file_spec(path_), 0, &file_) != 1)
        throw FaxError(path_ + ": cannot open: " + std::strerror(errno));
    // From here the file is the module's: it closes it when it fails.
    int32_t status = api_.init_image(file_spec(path_), &image_, file_, 0, 0, &io);
    if (status != RC_OK) {
        image_ = 0;
        fail("");
    }
    pageCount_ = tiff_header().pageCount;
}

FaxImage::~FaxImage() {
    if (image_) api_.close_image(image_);
}

void FaxImage::fail(const std::string &what) const {
    std::string message = fax_message(api_);
    // Keeps the error from ending in a bare colon when the module has no message.
    if (message.empty()) message = "the module gave no reason";
    throw FaxError(path_ + ": " + what + message);
}

// Pages count from 0 in calls but from 1 in messages, so a failure on page 0 is reported as "page
// 1".
void FaxImage::select(uint32_t page) {
    if (api_.set_page(image_, static_cast<int32_t>(page)) != RC_OK)
        fail("page " + std::to_string(page + 1) + ": ");
}

TiffHeader FaxImage::tiff_header() const {
    TiffHeader header{};
    if (api_.get_tiff_header(image_, &header) != RC_OK) fail("");
    return header;
}

std::vector<uint8_t> FaxImage::dib_header() const {
    ImageInfo info{};
    if (api_.build_dib_head(image_, &info) != RC_OK) fail("");
    // The temporary guard lives until the end of this statement, so the block is freed only after
    // its bytes have been copied.
    return HandedDibBlock(info.dibHeader).bytes();
}

PageFacts FaxImage::facts(uint32_t page) {
    select(page);
    TiffHeader t = tiff_header();
    PageFacts f;
    f.width = t.width;
    f.height = t.height;
    f.xResolution = {t.xResolution[0], t.xResolution[1]};
    f.yResolution = {t.yResolution[0], t.yResolution[1]};
    f.resolutionUnit = t.resolutionUnit;
    f.compression = t.compression;
    f.fillOrder = t.fillOrder;
    f.strips = t.stripsPerImage;
    f.rowsPerStrip = t.rowsPerStrip;
    f.photometric = t.photometric;
    f.dibHeader = dib_header();
    // A BITMAPINFOHEADER is 40 bytes long. With a shorter header the bit count stays 0, and decode
    // then refuses the page.
    if (f.dibHeader.size() >= 40) {
        // The bit count is little-endian at offset 14: bytes 1 and 0 give 1.
        f.dibBitCount = static_cast<uint16_t>(f.dibHeader[14] | f.dibHeader[15] << 8);
        f.xPelsPerMeter = read_u32(f.dibHeader, 24);
        f.yPelsPerMeter = read_u32(f.dibHeader, 28);
    }
    return f;
}

// The strip copy reads exactly the page's coded bytes and comes up short
// only where the file ends before them.
FaxImage::Strips FaxImage::copy_strips() {
    HostFile *file = host_file(file_);
    // The counter runs for the file's whole life, so only a change during this one call says that
    // this page's data was cut.
    uint32_t before = file->shortReads;
    uint32_t count = 0;
    FaxHandle handle = api_.get_raw_strip_data(image_, &count);
    // No handle together with a nonzero count means the allocation failed; no handle and a count
    // of 0 is just a page without coded data.
    if (!handle && count) throw FaxError(path_ + ": not enough memory for the coded data");
    HandedStripBlock block(handle);
    return Strips{block.bytes(count), file->shortReads != before};
}

PageImage FaxImage::decode(uint32_t page, const PageFacts &facts, ProgressInfo *progress) {
    select(page);
    PageImage image;
    image.facts = facts;
    const PageFacts &f = image.facts;
    if (f.dibBitCount != 1)
        throw FaxError(path_ + ": page " + std::to_string(page + 1) + ": " + std::to_string(f.dibBitCount) +
                       " bits per pixel; only 1-bit pages can be converted");
    // A cut file is still a page: the module gives its rows up to the cut
    // and white after it, as a partial reception shows.
    image.dataCut = copy_strips().cut;
    image.stride = dib_stride(f.width);
    // Multiplied in 64 bits, so a huge height cannot wrap round and pass the limit. The check has
    // to come before the rows are allocated.
    if (uint64_t(image.stride) * f.height > kLargestPage)
        throw FaxError(path_ + ": page " + std::to_string(page + 1) + ": " + std::to_string(f.width) + " x " +
                       std::to_string(f.height) + " pixels is more than faxread takes on");
    image.rows.assign(size_t(image.stride) * f.height, 0);
    // Puts the module back at the first row, so that read_rows fills the buffer from the start of
    // the page.
    if (api_.set_row(image_, 0) != RC_OK) fail("page " + std::to_string(page + 1) + ": ");
    // A page of height 0 skips the read and returns with no rows.
    if (f.height && api_.read_rows(image_, image.rows.data(), f.height, image.stride, 0, progress) != RC_OK)
        fail("page " + std::to_string(page + 1) + ": ");
    return image;
}

std::vector<uint8_t> FaxImage::raw_strips(uint32_t page) {
    select(page);
    Strips strips = copy_strips();
    // Raw output promises the stored bytes, which a cut file no longer has.
    if (strips.cut)
        throw FaxError(path_ + ": page " + std::to_string(page + 1) +
                       ": the coded data runs past the end of the file (truncated file)");
    return strips.bytes;
}

bool is_fax_file(const FaxApi &api, const std::string &path) {
    unsigned char first[2] = {0, 0};
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) throw FaxError(path + ": cannot open: " + std::strerror(errno));
    size_t got = std::fread(first, 1, 2, f);
    std::fclose(f);
    // A file shorter than two bytes is not a fax file, and the module is not asked; only a failure
    // to open throws.
    return got == 2 && api.verify_img(first, 0, 0) == 1;
}
