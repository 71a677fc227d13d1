// The twenty entry points: each locks its image, traces, calls the subsystem
// that does the work and returns its result.
#include <string.h>

#include "Fax/Fax.h"
#include "Fax/decode/row_delivery.h"
#include "Fax/failure.h"
#include "Fax/image_context.h"
#include "Fax/image_lifecycle.h"
#include "Fax/output/dib_header.h"
#include "Fax/output/raw_export.h"
#include "Fax/platform/module.h"
#include "Fax/tiff/format.h"
#include "Fax/trace.h"

using namespace fax;

namespace {

constexpr char kVersionText[] = "FAX File Reader V1.0";

// Traces print an address as two 16-bit halves: 0x12345678 comes out as 1234:5678. On a 64-bit
// target the bits above the low 32 are dropped, so a traced address is only part of the real one.
uint32_t high16(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) >> 16) & 0xFFFFu; }
uint32_t low16(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)) & 0xFFFFu; }

}  // namespace

extern "C" {

FAX_ENTRY_POINT int32_t FAX_API VXDLset_ext(int32_t value, const char *text) {
    trace(4, "\t%s-->set_ext(%d,%s)", kTracePath, value, text);
    return RC_OK;
}

FAX_ENTRY_POINT int32_t FAX_API VXDLprint(uint32_t, uint32_t, uint32_t, uint32_t) { return fail(ERR_PRINT, RC_NO_PRINT); }
FAX_ENTRY_POINT int32_t FAX_API VXDLrender(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
FAX_ENTRY_POINT int32_t FAX_API VXDLescape(uint32_t, uint32_t, uint32_t, uint32_t) { return RC_UNSUPPORTED; }
FAX_ENTRY_POINT int32_t FAX_API WEP(uint32_t) { return 1; }
FAX_ENTRY_POINT const char *FAX_API VXDLget_ver(void) { return kVersionText; }

FAX_ENTRY_POINT int32_t FAX_API VXDLerror_string(char *buffer, uint32_t size) {
    // The id is that of the last failure on this thread, whichever image it concerned. A null
    // buffer is passed over and the call still gives RC_OK.
    if (buffer) load_message(last_error(), buffer, size);
    return RC_OK;
}

FAX_ENTRY_POINT int32_t FAX_API VXDLimg_name(FaxHandle handle, uint32_t) {
    LockedImage image(handle);
    // No name is handed back: the result tells only whether the handle could be locked.
    return image ? RC_OK : fail(ERR_HANDLE, RC_BAD_HANDLE);
}

FAX_ENTRY_POINT int32_t FAX_API VXDLverify_img(const void *firstBytes, uint32_t, uint32_t) {
    const uint8_t *b = static_cast<const uint8_t *>(firstBytes);
    // The null test comes first, so a null pointer gives 0 without being read. Only the
    // low-byte-first reading of the two bytes is compared.
    return b && le16(b) == kFaxMarker ? 1 : 0;
}

FAX_ENTRY_POINT int32_t FAX_API VXDLinit_image(FaxValue fileSpec, FaxHandle *handleOut, FaxValue file, uint32_t baseOffset,
                               uint32_t, const IoProcs *io) {
    return create_image(ImageSource{fileSpec, file, baseOffset, io}, handleOut);
}

FAX_ENTRY_POINT int32_t FAX_API VXDLset_page(FaxHandle handle, int32_t page) {
    LockedImage image(handle);
    if (!image) return fail(ERR_HANDLE, RC_BAD_HANDLE);
    // The guard stays in scope until change_page has returned, so the image is held for the whole
    // page change and let go on every way out.
    return change_page(*image, page);
}

FAX_ENTRY_POINT int32_t FAX_API VXDLget_page(FaxHandle handle, int32_t *page) {
    LockedImage image(handle);
    if (!image) return fail(ERR_HANDLE, RC_BAD_HANDLE);
    *page = image->page;
    return RC_OK;
}

FAX_ENTRY_POINT int32_t FAX_API VXDLclose_keep(FaxHandle handle) {
    trace(4, "\t%s-->close_keep(%d)", kTracePath, handle);
    LockedImage image(handle);
    if (!image) return fail(ERR_HANDLE, RC_BAD_HANDLE);
    give_up_file(*image);
    return RC_OK;
}

FAX_ENTRY_POINT int32_t FAX_API VXDLopen(FaxHandle handle, uint32_t) {
    LockedImage image(handle);
    if (!image) return fail(ERR_HANDLE, RC_BAD_HANDLE);
    return retake_file(*image);
}

FAX_ENTRY_POINT int32_t FAX_API VXDLclose_image(FaxHandle handle) {
    trace(4, "\t%s-->close_image(%d)", kTracePath, handle);
    {
        // The state lives in the handle's block, so it is released through the lock, before the
        // block itself goes. The inner braces end the guard's life at that point; at function
        // scope it would unlock a block already freed.
        LockedImage image(handle);
        if (!image) return fail(ERR_HANDLE, RC_BAD_HANDLE);
        release_image_state(*image);
    }
    mem_free(handle);  // unlocked first
    return RC_OK;
}

FAX_ENTRY_POINT int32_t FAX_API VXDLread_rows(FaxHandle handle, void *rowBuffer, uint32_t rowCount, uint32_t rowBytes,
                              uint32_t byteOffset, ProgressInfo *progress) {
    trace(4, "\t%s-->%s(%d, %x:%x, %u, %u, %u, %x:%x)", kTracePath, "read_rows", handle, high16(rowBuffer),
          low16(rowBuffer), rowCount, rowBytes, byteOffset, high16(progress), low16(progress));
    LockedImage image(handle);
    if (!image) return fail(ERR_HANDLE, RC_BAD_HANDLE);
    return deliver_rows(*image, static_cast<uint8_t *>(rowBuffer), rowCount, rowBytes, byteOffset, progress);
}

FAX_ENTRY_POINT int32_t FAX_API VXDLset_row(FaxHandle handle, uint32_t row) {
    trace(4, "\t%s-->set_row(%d,%d)", kTracePath, handle, row);
    LockedImage image(handle);
    if (!image) return fail(ERR_HANDLE, RC_BAD_HANDLE);
    return seek_row(*image, row);
}

FAX_ENTRY_POINT int32_t FAX_API VXDLbuildDIBhead(FaxHandle handle, ImageInfo *info) {
    trace(4, "\t%s-->buildDIBhead(%d)", kTracePath, handle);
    LockedImage image(handle);
    if (!image) return fail(ERR_HANDLE, RC_BAD_HANDLE);
    // Only the tag record is passed, so the result describes the page parsed last, whatever row
    // the reader stands at.
    return build_dib_header(image->tiff, info);
}

FAX_ENTRY_POINT int32_t FAX_API GetTiffHeader(FaxHandle handle, void *dest) {
    LockedImage image(handle);
    if (!image) return fail(ERR_HANDLE, RC_BAD_HANDLE);
    // dest needs room for all 160 bytes, as no size is passed. Handles in the record are copied as
    // numbers, not the arrays they name.
    memcpy(dest, &image->tiff, sizeof(TiffHeader));
    return RC_OK;
}

FAX_ENTRY_POINT FaxHandle FAX_API GetRawStripData(FaxHandle handle, uint32_t *byteCount) {
    LockedImage image(handle);
    // The result is a handle, not a status: RC_BAD_HANDLE (8) would look like a block to the
    // caller, so failure is kNoBlock.
    if (!image) return fail(ERR_HANDLE, kNoBlock);
    return export_strips(*image, byteCount);
}

}  // extern "C"
