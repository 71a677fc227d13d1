/*
 * Builds an image's block from an open host file and carries it through page changes, loss and
 * return of the file, and teardown. Creation parses page 0 into a local record, then sizes one
 * block for context, read buffer and page directories, and copies the record in. Later calls work
 * on that context; whenever the page or file position changes, they empty the read buffer so that
 * no stale bytes are decoded.
 */
#include "Fax/image_lifecycle.h"

#include <string.h>

#include "Fax/decode/bit_reader.h"
#include "Fax/decode/damage_notes.h"
#include "Fax/failure.h"
#include "Fax/tiff/format.h"
#include "Fax/tiff/page_chain.h"
#include "Fax/tiff/strip_addressing.h"
#include "Fax/tiff/tag_directory.h"

namespace fax {

namespace {

constexpr int32_t kReadBufferSize = 4096;

// PackBits pages wider than 2048 pixels need a larger buffer.
int32_t buffer_size_for(const TiffHeader &tiff) {
    // Two bytes a pixel of width, rounded up to a multiple of 4 to keep the directory positions
    // aligned: width 2049 gives 4098, then 4100.
    uint32_t twice = 2u * tiff.width;
    if (tiff.compression == kCompressionPackBits && twice > static_cast<uint32_t>(kReadBufferSize))
        return static_cast<int32_t>((twice + 3u) & ~3u);
    return kReadBufferSize;
}

void move_to_first_strip(ImageContext &ctx) { ctx.host().seek(strip_position(0, ctx), kFromStart); }

}  // namespace

int32_t create_image(const ImageSource &source, FaxHandle *handleOut) {
    HostFile host{source.file, source.io};
    // Closes the file on each early return below.
    HostFileOwner file(host);
    PageRecord first;
    int32_t status = find_page(host, source.baseOffset, 0, nullptr, first.tiff.marker);
    if (status == RC_OK) status = read_directory(host, first.tiff, source.baseOffset);
    if (status != RC_OK) return status;

    // From here on a failure leaves a null handle behind.
    *handleOut = 0;
    DirectoryList pages;
    status = count_pages(host, source.baseOffset, pages);
    if (status != RC_OK) return status;
    int32_t bufSize = buffer_size_for(first.tiff);
    ScratchBlock block(image_block_size(bufSize, pages.count()), Sharing::Dde);
    if (!block) return fail(ERR_MEMORY, RC_NO_MEMORY);

    // The zero fill leaves page, row, bit window and read state empty.
    ImageContext &ctx = *reinterpret_cast<ImageContext *>(block.data());
    ctx.fileSpec = source.fileSpec;
    ctx.file = source.file;
    ctx.io = source.io;
    ctx.baseOffset = source.baseOffset;
    ctx.tiff = first.tiff;
    ctx.tiff.pageCount = pages.count();
    // Set before directories() is called, which finds its place from bufSize.
    ctx.bufSize = bufSize;
    empty_read_buffer(ctx);
    if (pages.count()) memcpy(ctx.directories(), pages.positions(), 4u * pages.count());
    move_to_first_strip(ctx);

    // ctx.tiff now holds the same value array handles as first, so first must not release them
    // too.
    first.hand_over();
    file.hand_over();
    *handleOut = block.release_unlocked();
    return RC_OK;
}

int32_t change_page(ImageContext &ctx, int32_t page) {
    if (page < 0 || static_cast<uint32_t>(page) >= ctx.tiff.pageCount) return fail(ERR_PAGE, RC_BAD_PAGE);
    ctx.page = page;
    int32_t status = find_page(ctx.host(), ctx.baseOffset, static_cast<uint32_t>(page), ctx.directories(),
                               ctx.tiff.marker);
    if (status == RC_OK) status = read_directory(ctx.host(), ctx.tiff, ctx.baseOffset);
    // Reset even when the parse failed: row, bits and damage belonged to the page before. The file
    // is not moved to the strips here; retake_file does that.
    ctx.row = 0;
    clear_bit_window(ctx);
    empty_read_buffer(ctx);
    forget_damage(ctx.damage);
    return status;
}

int32_t retake_file(ImageContext &ctx) {
    if (ctx.file == 0 && ctx.io->open(ctx.fileSpec, 0, &ctx.file) != 1) {
        ctx.file = 0;  // a failed open opened nothing the image may later close
        return fail(ERR_OPEN, RC_OPEN_ERROR);
    }
    move_to_first_strip(ctx);
    empty_read_buffer(ctx);
    return RC_OK;
}

void give_up_file(ImageContext &ctx) {
    if (ctx.file == 0) return;
    ctx.io->close(ctx.file);
    ctx.file = 0;
}

void release_image_state(ImageContext &ctx) {
    // A file already given up is 0 and is not closed twice.
    if (ctx.file) ctx.io->close(ctx.file);
    release_value_arrays(ctx.tiff);
}

}  // namespace fax
