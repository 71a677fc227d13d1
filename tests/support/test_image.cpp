/*
 * Calls the module through the table fax_module() gives and checks the results with EXPECT, so a
 * failed call is recorded and the test runs on. A TestImage holds its host and handle from
 * init_image until close() or the destructor ends the image. BlockCountTest takes the live blocks
 * and open locks in SetUp, and expect_only_named_blocks measures against them later.
 */
#include "tests/support/test_image.h"

#include <cstring>
#include <set>
#include <utility>

#include "tests/support/module_api.h"

namespace faxtest {

void forget_message() { fax_module().print(0, 0, 0, 0); }

TiffHeader header_of(FaxHandle image) {
    TiffHeader t;
    // A field the call leaves unwritten then reads as 0xEE bytes, not as a believable 0.
    std::memset(&t, 0xEE, sizeof t);
    EXPECT_EQ(fax_module().get_tiff_header(image, &t), RC_OK);
    return t;
}

TestImage::TestImage(std::vector<uint8_t> bytes, uint32_t baseOffset) : host(std::move(bytes)) {
    status = fax_module().init_image(host.file_spec(), &handle, host.open_file(), baseOffset, 0,
                                     MemoryHost::procs());
}

TestImage::~TestImage() {
    if (status == RC_OK && !ended_) fax_module().close_image(handle);
}

int32_t TestImage::close() {
    if (status != RC_OK) return status;
    // Set before the call, so the destructor does not end the image again even when close_image
    // reports a failure.
    ended_ = true;
    return fax_module().close_image(handle);
}

int32_t TestImage::page() const {
    int32_t p = -99;
    EXPECT_EQ(fax_module().get_page(handle, &p), RC_OK);
    return p;
}

void fill_pattern(ImageInfo &info) { std::memset(&info, kInfoPattern, sizeof info); }

namespace {

int32_t built_dib_head(FaxHandle image, ImageInfo &info) {
    fill_pattern(info);
    return fax_module().build_dib_head(image, &info);
}

}  // namespace

// The class declares info and status before block_, so info is filled by the time block_ reads
// dibHeader; that order must stay.
DibHeaderBlock::DibHeaderBlock(FaxHandle image)
    : status(built_dib_head(image, info)), block_(HandedBlock::locked(status == RC_OK ? info.dibHeader : nullptr)) {}

std::vector<uint8_t> raw_strip_data(FaxHandle image) {
    uint32_t count = 0;
    HandedBlock strips = HandedBlock::unlocked(fax_module().get_raw_strip_data(image, &count));
    EXPECT_NE(strips.handle(), 0u);
    EXPECT_EQ(strips.size(), count);
    return strips.bytes(count);
}

uint32_t named_blocks(const TiffHeader &t) {
    std::set<FaxHandle> named;
    for (FaxHandle h : {t.stripOffsets, t.stripByteCounts, t.colorMap})
        if (h) named.insert(h);
    return static_cast<uint32_t>(named.size());
}

void expect_named_blocks_alive(const TiffHeader &t) {
    for (FaxHandle h : {t.stripOffsets, t.stripByteCounts, t.colorMap}) {
        if (!h) continue;
        void *values = fax_global_lock(h);
        EXPECT_NE(values, nullptr) << "the record names a freed block " << h;
        // Undone at once, as expect_only_named_blocks compares the open locks right after this.
        if (values) fax_global_unlock(h);
    }
}

void BlockCountTest::SetUp() {
    blocks_ = fax_live_blocks();
    locks_ = fax_open_locks();
}

void BlockCountTest::expect_only_named_blocks(FaxHandle image) {
    TiffHeader t = header_of(image);
    expect_named_blocks_alive(t);
    // With 3 blocks at the start and two different handles in the record, 6 must be alive now: 6 -
    // 3 = 1 + 2.
    EXPECT_EQ(fax_live_blocks() - blocks_, 1 + named_blocks(t));
    EXPECT_EQ(fax_open_locks(), locks_);
}

}  // namespace faxtest
