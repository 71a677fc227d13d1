#include "Fax/decode/row_delivery.h"

#include <string.h>

#include <algorithm>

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

// Rows, up to `most`, whose progress step cannot call the host's routine:
// none reaches past the step, and pending bytes add up as row by row.
uint32_t rows_without_report(const ProgressInfo &p, uint32_t rowBytes, uint32_t most) {
    if (!p.callback) return most;
    if (p.pending > p.step) return 0;
    if (rowBytes == 0) return most;
    const uint32_t quiet = (p.step - p.pending) / rowBytes;
    return quiet < most ? quiet : most;
}

// Rows until the next strip switch, counted down so that no row divides.
class StripSwitch {
public:
    explicit StripSwitch(const ImageContext &ctx)
        : rowsPerStrip_(ctx.tiff.rowsPerStrip), switches_(ctx.tiff.stripsPerImage > 1),
          left_(rowsPerStrip_ - ctx.row % rowsPerStrip_) {}
    // The rows up to the strip's end, its last one included.
    uint32_t rows_left() const { return left_; }
    // After `rows` rows, at most rows_left(): true at a strip boundary.
    bool rows_done(uint32_t rows = 1) {
        left_ -= rows;
        if (left_ != 0) return false;
        left_ = rowsPerStrip_;
        return switches_;
    }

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
    // stored on leaving. Rows decoded in place go a strip at a time, and
    // with progress up to the row after which the routine is called, through
    // the decoder's loop, which tests for neither.
    uint32_t row = ctx.row;
    uint8_t *slot = rows + static_cast<size_t>(rowCount) * rowBytes;
    auto next_strip = [&] { decoder.lend(c, [&] { decoder.move_to(positions.at(row / ctx.tiff.rowsPerStrip)); }); };
    auto deliver_in_place = [&] {
        for (uint32_t rowsLeft = rowCount; rowsLeft != 0;) {
            uint32_t n = std::min(rowsLeft, strips.rows_left());
            bool reports = false;
            if (progress) {
                const uint32_t quiet = rows_without_report(*progress, rowBytes, n);
                reports = quiet < n;
                if (reports) n = quiet + 1;
            }
            rowsLeft -= n;
            c = decoder.decode_rows(c, slot, rowBytes, n, row, rowsLeft);
            slot -= static_cast<size_t>(n) * rowBytes;
            row += n;
            if (strips.rows_done(n)) next_strip();
            if (!progress) continue;
            progress->pending += (n - reports) * rowBytes;
            if (reports && !report_progress(*progress, rowBytes)) return RC_CANCELLED;
        }
        return RC_OK;
    };
    auto deliver_copied = [&] {
        for (uint32_t rowsLeft = rowCount; rowsLeft-- != 0;) {
            trace_row(rowsLeft, c.top_bits());
            slot -= rowBytes;
            c = decoder.decode(c, scratch.data(), row);
            copy_from_decoded(slot, scratch.data(), decodedBytes, byteOffset, rowBytes);
            ++row;
            if (strips.rows_done()) next_strip();
            if (progress && !report_progress(*progress, rowBytes)) return RC_CANCELLED;
        }
        return RC_OK;
    };
    int32_t rc = scratch ? deliver_copied() : deliver_in_place();
    ctx.row = row;
    return rc;
}

}  // namespace fax
