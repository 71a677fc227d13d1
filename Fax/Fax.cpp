// The twenty entry points: each locks its image, traces, calls the subsystem
// that does the work and returns its status.
#include <string.h>

#include "Fax/Fax.h"
#include "Fax/decode/row_delivery.h"
#include "Fax/failure.h"
#include "Fax/image_context.h"
#include "Fax/output/dib_header.h"
#include "Fax/output/raw_export.h"
#include "Fax/platform/module.h"
#include "Fax/tiff/page_chain.h"
#include "Fax/tiff/strip_addressing.h"
#include "Fax/tiff/tag_directory.h"
#include "Fax/trace.h"

using namespace fax;

namespace {

constexpr char kVersionText[] = "FAX File Reader V1.0";
constexpr uint32_t kPackBits = 32773;

// PackBits pages wider than 2048 pixels need a larger buffer.
int32_t buffer_size_for(const TiffHeader &tiff) {
    uint32_t twice = 2u * tiff.width;
    if (tiff.compression == kPackBits && twice > 4096u) return static_cast<int32_t>((twice + 3u) & ~3u);
    return 4096;
}

uint32_t high16(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) >> 16) & 0xFFFFu; }
uint32_t low16(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)) & 0xFFFFu; }

void move_to_first_strip(ImageContext &ctx) { ctx.host().seek(strip_position(0, ctx), kFromStart); }

// The new image's state once its block exists. Fails when the page count does.
int32_t start_image(ImageContext &ctx, const TiffHeader &tiff, FaxValue fileSpec, FaxValue file,
                    const IoProcs *io, uint32_t baseOffset, int32_t bufSize) {
    ctx.tiff = tiff;
    ctx.fileSpec = fileSpec;
    ctx.file = file;
    ctx.io = io;
    ctx.baseOffset = baseOffset;
    ctx.row = 0;
    ctx.bufSize = bufSize;
    empty_read_buffer(ctx);
    int32_t status = count_pages(ctx.host(), baseOffset, &ctx.tiff.pageCount);
    if (status != RC_OK) return status;
    move_to_first_strip(ctx);
    return RC_OK;
}

}  // namespace

extern "C" {

int32_t FAX_API VXDLset_ext(int32_t value, const char *text) {
    trace(4, "\t%s-->set_ext(%d,%s)", kTracePath, value, text);
    return RC_OK;
}

int32_t FAX_API VXDLprint(uint32_t, uint32_t, uint32_t, uint32_t) { return fail(ERR_PRINT, RC_NO_PRINT); }
int32_t FAX_API VXDLrender(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
int32_t FAX_API VXDLescape(uint32_t, uint32_t, uint32_t, uint32_t) { return RC_UNSUPPORTED; }
int32_t FAX_API WEP(uint32_t) { return 1; }
const char *FAX_API VXDLget_ver(void) { return kVersionText; }

int32_t FAX_API VXDLerror_string(char *buffer, uint32_t size) {
    if (buffer) load_message(last_error(), buffer, size);
    return RC_OK;
}

int32_t FAX_API VXDLimg_name(FaxHandle handle, uint32_t) {
    LockedImage image(handle);
    return image ? RC_OK : fail(ERR_HANDLE, RC_BAD_HANDLE);
}

int32_t FAX_API VXDLverify_img(const void *firstBytes, uint32_t, uint32_t) {
    const uint8_t *b = static_cast<const uint8_t *>(firstBytes);
    return b && b[0] == 0x46 && b[1] == 0x46 ? 1 : 0;
}

int32_t FAX_API VXDLinit_image(FaxValue fileSpec, FaxHandle *handleOut, FaxValue file, uint32_t baseOffset,
                               uint32_t, const IoProcs *io) {
    HostFile host{file, io};
    TiffHeader tiff;
    memset(&tiff, 0, sizeof tiff);
    int32_t status = find_page(host, baseOffset, 0, &tiff.marker);
    if (status == RC_OK) status = read_directory(host, tiff, baseOffset);
    if (status != RC_OK) {
        release_value_arrays(tiff);
        io->close(file);
        return status;
    }

    int32_t bufSize = buffer_size_for(tiff);
    FaxHandle handle = mem_alloc(image_block_size(bufSize), Sharing::Dde);
    {
        LockedImage image(handle);
        if (!image) {
            release_value_arrays(tiff);
            if (handle) mem_free(handle);
            *handleOut = 0;
            io->close(file);
            return fail(ERR_MEMORY, RC_NO_MEMORY);
        }
        *handleOut = handle;
        status = start_image(*image.get(), tiff, fileSpec, file, io, baseOffset, bufSize);
        if (status != RC_OK) {
            io->close(file);
            release_value_arrays(image->tiff);
        }
    }
    if (status != RC_OK) {
        mem_free(handle);
        *handleOut = 0;  // the block is gone: leave no handle that names nothing
    }
    return status;
}

int32_t FAX_API VXDLset_page(FaxHandle handle, int32_t page) {
    LockedImage image(handle);
    if (!image) return fail(ERR_HANDLE, RC_BAD_HANDLE);
    ImageContext &ctx = *image.get();
    if (page < 0 || static_cast<uint32_t>(page) >= ctx.tiff.pageCount) return fail(ERR_PAGE, RC_BAD_PAGE);
    ctx.page = page;
    int32_t status = find_page(ctx.host(), ctx.baseOffset, static_cast<uint32_t>(page), &ctx.tiff.marker);
    if (status == RC_OK) status = read_directory(ctx.host(), ctx.tiff, ctx.baseOffset);
    ctx.row = 0;
    clear_bit_window(ctx);
    empty_read_buffer(ctx);
    return status;
}

int32_t FAX_API VXDLget_page(FaxHandle handle, int32_t *page) {
    LockedImage image(handle);
    if (!image) return fail(ERR_HANDLE, RC_BAD_HANDLE);
    *page = image->page;
    return RC_OK;
}

int32_t FAX_API VXDLclose_keep(FaxHandle handle) {
    trace(4, "\t%s-->close_keep(%d)", kTracePath, handle);
    LockedImage image(handle);
    if (!image) return fail(ERR_HANDLE, RC_BAD_HANDLE);
    if (image->file) {
        image->io->close(image->file);
        image->file = 0;
    }
    return RC_OK;
}

int32_t FAX_API VXDLopen(FaxHandle handle, uint32_t) {
    LockedImage image(handle);
    if (!image) return fail(ERR_HANDLE, RC_BAD_HANDLE);
    ImageContext &ctx = *image.get();
    if (ctx.file == 0 && ctx.io->open(ctx.fileSpec, 0, &ctx.file) != 1) {
        ctx.file = 0;  // a failed open opened nothing the image may later close
        return fail(ERR_OPEN, RC_OPEN_ERROR);
    }
    move_to_first_strip(ctx);
    empty_read_buffer(ctx);
    return RC_OK;
}

int32_t FAX_API VXDLclose_image(FaxHandle handle) {
    trace(4, "\t%s-->close_image(%d)", kTracePath, handle);
    {
        LockedImage image(handle);
        if (!image) return fail(ERR_HANDLE, RC_BAD_HANDLE);
        if (image->file) image->io->close(image->file);
        release_value_arrays(image->tiff);
    }
    mem_free(handle);
    return RC_OK;
}

int32_t FAX_API VXDLread_rows(FaxHandle handle, void *rowBuffer, uint32_t rowCount, uint32_t rowBytes,
                              uint32_t byteOffset, ProgressInfo *progress) {
    trace(4, "\t%s-->%s(%d, %x:%x, %u, %u, %u, %x:%x)", kTracePath, "read_rows", handle, high16(rowBuffer),
          low16(rowBuffer), rowCount, rowBytes, byteOffset, high16(progress), low16(progress));
    LockedImage image(handle);
    if (!image) return fail(ERR_HANDLE, RC_BAD_HANDLE);
    return deliver_rows(*image.get(), static_cast<uint8_t *>(rowBuffer), rowCount, rowBytes, byteOffset, progress);
}

int32_t FAX_API VXDLset_row(FaxHandle handle, uint32_t row) {
    trace(4, "\t%s-->set_row(%d,%d)", kTracePath, handle, row);
    LockedImage image(handle);
    if (!image) return fail(ERR_HANDLE, RC_BAD_HANDLE);
    return seek_row(*image.get(), row);
}

int32_t FAX_API VXDLbuildDIBhead(FaxHandle handle, ImageInfo *info) {
    trace(4, "\t%s-->buildDIBhead(%d)", kTracePath, handle);
    LockedImage image(handle);
    if (!image) return fail(ERR_HANDLE, RC_BAD_HANDLE);
    return build_dib_header(image->tiff, info);
}

int32_t FAX_API GetTiffHeader(FaxHandle handle, void *dest) {
    LockedImage image(handle);
    if (!image) return fail(ERR_HANDLE, RC_BAD_HANDLE);
    memcpy(dest, &image->tiff, sizeof(TiffHeader));
    return RC_OK;
}

FaxHandle FAX_API GetRawStripData(FaxHandle handle, uint32_t *byteCount) {
    LockedImage image(handle);
    if (!image) {
        set_last_error(ERR_HANDLE);
        return 0;
    }
    return export_strips(*image.get(), byteCount);
}

}  // extern "C"
