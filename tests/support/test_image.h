// Fixtures the host-level tests share: an image over an in-memory host file,
// and a test that knows the blocks and locks it started with.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <vector>

#include "Fax/Fax.h"
#include "tools/faxread/io/handed_block.h"
#include "tests/support/memory_host.h"

namespace faxtest {

// Preset in a handle slot, to see whether the module wrote it.
constexpr FaxHandle kUntouchedHandle = 0x5A5A5A5Cu;

// Puts another message in the slot, so a check sees the call's own.
void forget_message();

// The record GetTiffHeader gives, the call expected to succeed.
TiffHeader header_of(FaxHandle image);

// An image the host made over an in-memory file; ended at scope end if it
// was made and not ended before.
class TestImage {
public:
    explicit TestImage(std::vector<uint8_t> bytes, uint32_t baseOffset = 0);
    ~TestImage();
    TestImage(const TestImage &) = delete;
    TestImage &operator=(const TestImage &) = delete;

    // Ends the image now and gives what VXDLclose_image gave, or init's
    // failure when there is no image to end.
    int32_t close();
    TiffHeader header() const { return header_of(handle); }
    // The current page index, the call expected to succeed.
    int32_t page() const;

    MemoryHost host;
    FaxHandle handle = kUntouchedHandle;
    int32_t status;  // what VXDLinit_image gave

private:
    bool ended_ = false;
};

// ImageInfo is preset with this byte, so that what the module writes shows.
// Filled in place: a copy need not keep the padding bytes.
constexpr uint8_t kInfoPattern = 0xCD;
void fill_pattern(ImageInfo &info);

// The DIB header VXDLbuildDIBhead gives for the image's current page. The
// block, locked and the host's once built, is freed at scope end.
class DibHeaderBlock {
public:
    explicit DibHeaderBlock(FaxHandle image);
    DibHeaderBlock(const DibHeaderBlock &) = delete;
    DibHeaderBlock &operator=(const DibHeaderBlock &) = delete;

    // The block; null when the build failed.
    uint8_t *bytes() const { return static_cast<uint8_t *>(block_.address()); }
    FaxHandle handle() const { return block_.handle(); }
    uint32_t size() const { return block_.size(); }

    ImageInfo info;
    int32_t status;  // what VXDLbuildDIBhead gave

private:
    HandedBlock block_;
};

// The strip data GetRawStripData gives for the current page, the call
// expected to succeed with a block of exactly the count it reports.
std::vector<uint8_t> raw_strip_data(FaxHandle image);

// The blocks a record names, each counted once.
uint32_t named_blocks(const TiffHeader &t);
// Every block the record names can be locked: none of them was freed.
void expect_named_blocks_alive(const TiffHeader &t);

// Remembers the blocks alive and the locks held at the test's start. That a
// test leaves none behind is checked for every test by the test programs'
// main (tests/support/test_main.cpp).
class BlockCountTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Alive besides what the test started with: the image's own block and
    // those its record names; no lock held.
    void expect_only_named_blocks(FaxHandle image);
    void expect_only_named_blocks(const TestImage &image) { expect_only_named_blocks(image.handle); }

    uint32_t blocks_ = 0;
    uint32_t locks_ = 0;
};

}  // namespace faxtest
