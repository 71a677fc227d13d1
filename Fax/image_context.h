// The state of one image, held in one global memory block with its read
// buffer. The host holds only the block's handle.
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

    // The read buffer, bufSize bytes and 8 bytes of slack that the bit
    // reader keeps 0 past a short read, follows the record in its block.
    uint8_t *buffer() { return reinterpret_cast<uint8_t *>(this + 1); }
    HostFile host() const { return HostFile{file, io}; }
};

constexpr uint32_t kReadSlack = 8;

inline uint32_t image_block_size(int32_t bufSize) {
    return static_cast<uint32_t>(sizeof(ImageContext)) + static_cast<uint32_t>(bufSize) + kReadSlack;
}

// Emptying the buffer also forgets the end of the data: the file is being
// repositioned, and what lies there may be whole.
inline void empty_read_buffer(ImageContext &ctx) {
    ctx.bufPos = ctx.bufSize;
    ctx.bufFilled = 0;
    ctx.dataEnded = 0;
}

inline void clear_bit_window(ImageContext &ctx) {
    ctx.bitWindow = 0;
    ctx.bitCount = 0;
    ctx.padBits = 0;
}

// The entry points' view of an image handle: locked for one call.
using LockedImage = LockedBlock<ImageContext>;

}  // namespace fax
