#include "Fax/decode/row_delivery.h"

#include <string.h>

#include <algorithm>
#include <type_traits>

#include "Fax/decode/row_decoder.h"
#include "Fax/failure.h"
#include "Fax/tiff/format.h"
#include "Fax/tiff/strip_addressing.h"
#include "Fax/trace.h"

namespace fax {

namespace {

// The scratch row holds the decoded row and no more: the bytes a host may
// copy past it are zeros, written into its slot directly. Sized from the
// decoder's own width, so that nothing a host does meanwhile can make a
// row outgrow it.
uint32_t scratch_row_size(const RowDecoder &decoder) { return decoder.row_bytes() + 3u; }

void copy_from_decoded(uint8_t *slot, const uint8_t *decoded, uint32_t decodedBytes, uint32_t byteOffset,
                       uint32_t rowBytes) {
    uint32_t available = byteOffset < decodedBytes ? decodedBytes - byteOffset : 0;
    uint32_t n = rowBytes < available ? rowBytes : available;
    if (n) memcpy(slot, decoded + byteOffset, n);
    if (n < rowBytes) memset(slot + n, 0, rowBytes - n);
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

// Rows until the next strip switch, counted down so that no row divides.
class StripSwitch {
public:
    explicit StripSwitch(const ImageContext &ctx)
        : rowsPerStrip_(ctx.tiff.rowsPerStrip), switches_(ctx.tiff.stripsPerImage > 1),
          left_(rowsPerStrip_ - ctx.row % rowsPerStrip_) {}
    // After each row: true at a strip boundary.
    bool row_done() {
        if (--left_ != 0) return false;
        left_ = rowsPerStrip_;
        return switches_;
    }
    // Before a row is done: the rows after it up to the strip's end, which
    // may be done at once; the boundary then comes after the row.
    uint32_t rows_after() const { return left_ - 1; }
    void rows_done_inside(uint32_t rows) { left_ -= rows; }

private:
    uint32_t rowsPerStrip_;
    bool switches_;
    uint32_t left_;
};

// The decoder's window in registers for a run of rows, put back on leaving.
class HeldCursor {
public:
    explicit HeldCursor(RowDecoder &decoder) : decoder_(decoder), cursor(decoder.cursor()) {}
    ~HeldCursor() { decoder_.set_cursor(cursor); }
    HeldCursor(const HeldCursor &) = delete;
    HeldCursor &operator=(const HeldCursor &) = delete;

private:
    RowDecoder &decoder_;

public:
    BitReader::Cursor cursor;
};

}  // namespace

int32_t seek_row(ImageContext &ctx, uint32_t row) {
    const TiffHeader &tiff = ctx.tiff;
    RowDecoder decoder(ctx);
    decoder.move_to(strip_position(tiff.stripsPerImage > 1 ? row / tiff.rowsPerStrip : 0, ctx));
    uint32_t skip = row % tiff.rowsPerStrip;
    if (tiff.compression == kCompressionNone) {
        ctx.host().seek(skip * tiff.bytesPerRow, kFromCurrent);
    } else {
        ScratchBlock scratch(scratch_row_size(decoder), Sharing::Dde);
        if (!scratch) return fail(ERR_MEMORY, RC_NO_MEMORY);
        // Past the data's end every row is white and moves nothing.
        for (uint32_t i = 0; i < skip && !decoder.data_used_up(); ++i) decoder.decode(scratch.data(), row - skip + i);
    }
    ctx.row = row;
    return RC_OK;
}

// The bit window stays in the decoder from the first row of the call to the
// last; a strip switch moves it with the file.
int32_t deliver_rows(ImageContext &ctx, uint8_t *rows, uint32_t rowCount, uint32_t rowBytes, uint32_t byteOffset,
                     ProgressInfo *progress) {
    RowDecoder decoder(ctx);
    const uint32_t decodedBytes = decoder.row_bytes();
    // A slot too small for the decoded row takes its row through the scratch row too.
    ScratchBlock scratch;
    if (byteOffset != 0 || rowBytes < decodedBytes) {
        if (!scratch.allocate(scratch_row_size(decoder), Sharing::Dde)) return fail(ERR_MEMORY, RC_NO_MEMORY);
    }
    StripSwitch strips(ctx);
    StripPositions positions(ctx);
    HeldCursor held(decoder);
    BitReader::Cursor &c = held.cursor;
    if (rowCount) decoder.settle_photometric();

    // Rows go in from the buffer's end. The row count is held here and
    // stored on leaving; the plain case, no copy and no progress, in a loop
    // of its own that tests for neither.
    uint32_t row = ctx.row;
    auto deliver = [&](auto copied, auto reported) __attribute__((always_inline)) {
        uint8_t *slot = rows + static_cast<size_t>(rowCount) * rowBytes;
        for (uint32_t rowsLeft = rowCount; rowsLeft-- != 0;) {
            // The hook's raw form: the count's address where a format would stand.
            trace(32, reinterpret_cast<const char *>(&rowsLeft), nullptr);
            trace(4, "\t%sRows = %d, lCodes = %lx", kTracePath, rowsLeft, c.top_bits());
            slot -= rowBytes;
            if (copied) {
                c = decoder.decode(c, scratch.data(), row);
                copy_from_decoded(slot, scratch.data(), decodedBytes, byteOffset, rowBytes);
            } else if (kBlankRowsByPosition && !reported) {
                // The blank rows after a blank row at once, inside its strip.
                // The trace hook is silent: rows taken at once need not tell it.
                c = decoder.decode(c, slot, row, [&](BitReader::Cursor &at) {
                    uint32_t blank = decoder.take_blank_rows(at, slot, rowBytes, std::min(rowsLeft, strips.rows_after()));
                    slot -= static_cast<size_t>(blank) * rowBytes;
                    row += blank;
                    rowsLeft -= blank;
                    strips.rows_done_inside(blank);
                });
            } else {
                c = decoder.decode(c, slot, row);
            }
            ++row;
            if (strips.row_done()) decoder.lend(c, [&] { decoder.move_to(positions.at(row / ctx.tiff.rowsPerStrip)); });
            if (reported && !report_progress(*progress, rowBytes)) return RC_CANCELLED;
        }
        return RC_OK;
    };
    int32_t rc = !scratch && !progress ? deliver(std::false_type(), std::false_type())
                                       : deliver(static_cast<bool>(scratch), progress != nullptr);
    ctx.row = row;
    return rc;
}

}  // namespace fax
