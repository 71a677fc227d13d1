#include "Fax/decode/row_delivery.h"

#include <string.h>

#include "Fax/decode/bit_input.h"
#include "Fax/decode/row_decoder.h"
#include "Fax/failure.h"
#include "Fax/tiff/strip_addressing.h"
#include "Fax/trace.h"

namespace fax {

namespace {

// Bytes the host's limits allow it to take that the scratch row does not
// hold are zeros.
void copy_from_scratch(uint8_t *slot, const uint8_t *scratch, uint32_t scratchSize, uint32_t byteOffset,
                       uint32_t rowBytes) {
    uint32_t available = byteOffset < scratchSize ? scratchSize - byteOffset : 0;
    uint32_t n = rowBytes < available ? rowBytes : available;
    if (n) memcpy(slot, scratch + byteOffset, n);
    if (n < rowBytes) memset(slot + n, 0, rowBytes - n);
}

void move_to_strip_start(ImageContext &ctx, uint32_t strip) {
    uint32_t position = strip_position(strip, ctx);
    clear_bit_window(ctx);
    ctx.host().seek(position, kFromStart);
    empty_read_buffer(ctx);
}

void switch_strip_at_boundary(ImageContext &ctx) {
    const TiffHeader &tiff = ctx.tiff;
    if (tiff.stripsPerImage > 1 && ctx.row % tiff.rowsPerStrip == 0)
        move_to_strip_start(ctx, ctx.row / tiff.rowsPerStrip);
}

// False when the host's routine asks to stop.
bool report_progress(ProgressInfo &p, uint32_t rowBytes) {
    p.pending += rowBytes;
    if (!p.callback || p.pending <= p.step) return true;
    p.done += p.pending;
    if (p.done >= p.total) p.done = p.total;
    // Worked out in 64 bits: done x 100 passes 32 bits from about 43 MB on.
    uint32_t percent = p.total ? static_cast<uint32_t>(static_cast<uint64_t>(p.done) * 100u / p.total) : 100u;
    if (p.callback(p.owner, percent, p.userData) == 0) return false;
    p.pending = p.step ? p.pending % p.step : 0;
    return true;
}

uint32_t scratch_row_size(const TiffHeader &tiff) {
    uint32_t decoded = row_bytes_of(tiff.width);
    return (tiff.bytesPerRow > decoded ? tiff.bytesPerRow : decoded) + 3u;
}

int32_t read_row(ImageContext &ctx, uint8_t *slot, const ScratchBlock &scratch, uint32_t scratchSize,
                 uint32_t byteOffset, uint32_t rowBytes) {
    if (!scratch) return decode_row(ctx, slot);
    int32_t status = decode_row(ctx, scratch.data());
    if (status != RC_OK) return status;
    copy_from_scratch(slot, scratch.data(), scratchSize, byteOffset, rowBytes);
    return RC_OK;
}

}  // namespace

int32_t seek_row(ImageContext &ctx, uint32_t row) {
    const TiffHeader &tiff = ctx.tiff;
    move_to_strip_start(ctx, tiff.stripsPerImage > 1 ? row / tiff.rowsPerStrip : 0);
    uint32_t skip = row % tiff.rowsPerStrip;
    if (tiff.compression == 1) {
        ctx.host().seek(skip * tiff.bytesPerRow, kFromCurrent);
    } else {
        ScratchBlock scratch(scratch_row_size(tiff), Sharing::Dde);
        if (!scratch) return fail(ERR_MEMORY, RC_NO_MEMORY);
        for (uint32_t i = 0; i < skip; ++i) {
            int32_t status = decode_row(ctx, scratch.data());
            if (status != RC_OK) return status;
            // Past the data's end every row is white and moves nothing.
            if (data_used_up(ctx)) break;
        }
    }
    ctx.row = row;
    return RC_OK;
}

int32_t deliver_rows(ImageContext &ctx, uint8_t *rows, uint32_t rowCount, uint32_t rowBytes, uint32_t byteOffset,
                     ProgressInfo *progress) {
    // A slot too small for the decoded row takes its row through the scratch row too.
    ScratchBlock scratch;
    uint32_t scratchSize = scratch_row_size(ctx.tiff);
    if (byteOffset != 0 || rowBytes < row_bytes_of(ctx.tiff.width)) {
        if (!scratch.allocate(scratchSize, Sharing::Dde)) return fail(ERR_MEMORY, RC_NO_MEMORY);
    }

    for (uint32_t delivered = 0; delivered < rowCount; ++delivered) {
        uint32_t rowsLeft = rowCount - delivered - 1;
        // The hook's raw form: the count's address where a format would stand.
        trace(32, reinterpret_cast<const char *>(&rowsLeft), nullptr);
        trace(4, "\t%sRows = %d, lCodes = %lx", kTracePath, rowsLeft, ctx.bitWindow);
        uint8_t *slot = rows + static_cast<size_t>(rowsLeft) * rowBytes;
        int32_t status = read_row(ctx, slot, scratch, scratchSize, byteOffset, rowBytes);
        if (status != RC_OK) {
            trace(64, "\t\t%s: read_row error, rows=%d: %d", kTracePath, rowsLeft, status);
            return status;
        }
        ++ctx.row;
        switch_strip_at_boundary(ctx);
        if (progress && !report_progress(*progress, rowBytes)) return RC_CANCELLED;
    }
    return RC_OK;
}

}  // namespace fax

