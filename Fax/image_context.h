// The state of one image, held in one global memory block with its read
// buffer and the positions of its page directories. The host holds only the
// block's handle.
#pragma once

#include <stdint.h>

#include "Fax/Fax.h"
#include "Fax/host_file.h"
#include "Fax/platform/memory.h"

namespace fax {

struct ImageContext {
    FaxValue fileSpec;
    FaxValue file;  // 0 while the file is closed
    const IoProcs *io;
    uint32_t baseOffset;
    TiffHeader tiff;
    uint32_t row;
    int32_t page;
    uint32_t bitWindow;
    int32_t bitCount;
    int32_t bufPos;
    int32_t bufSize;
    // Bytes of buffer that the last refill delivered.
    int32_t bufFilled;
    // The last refill came up short: the data ends behind bufFilled.
    int32_t dataEnded;
    // Low bits of the window's valid bits that are past the data's end.
    int32_t padBits;
    // How the row before the window's bits ended (RowDecoder::RowEnd).
    int32_t lastRowEnd;
    // The current page's rows that did not decode cleanly.
    FaxPageDamage damage;
    // An entry point is working on the image: a second call from inside it
    // (the host's progress routine) is refused.
    int32_t inCall;

    // The read buffer, bufSize bytes and 8 bytes of slack that the bit
    // reader keeps 0 past a short read, follows the record in its block.
    uint8_t *buffer() { return reinterpret_cast<uint8_t *>(this + 1); }
    // Behind the slack, where each of the tiff.pageCount directories lies.
    uint32_t *directories();
    HostFile host() const { return HostFile{file, io}; }
};

constexpr uint32_t kReadSlack = 8;

// bufSize is a multiple of 4, so the directory positions are aligned.
inline uint32_t image_block_size(int32_t bufSize, uint32_t pageCount = 0) {
    return static_cast<uint32_t>(sizeof(ImageContext)) + static_cast<uint32_t>(bufSize) + kReadSlack + 4u * pageCount;
}

inline uint32_t *ImageContext::directories() {
    return reinterpret_cast<uint32_t *>(buffer() + bufSize + kReadSlack);
}

// An entry point's hold on its image for one call: the block locked and the
// image marked as in a call. A handle that cannot be locked, or whose image
// is already in a call, gives no image.
class LockedImage {
public:
    explicit LockedImage(FaxHandle handle) : block_(handle), admitted_(block_ && !block_->inCall) {
        if (admitted_) block_->inCall = 1;
    }
    ~LockedImage() {
        if (admitted_) block_->inCall = 0;
    }
    LockedImage(const LockedImage &) = delete;
    LockedImage &operator=(const LockedImage &) = delete;

    explicit operator bool() const { return admitted_; }
    ImageContext &operator*() const { return *block_.get(); }
    ImageContext *operator->() const { return block_.get(); }

private:
    LockedBlock<ImageContext> block_;
    bool admitted_;
};

}  // namespace fax
