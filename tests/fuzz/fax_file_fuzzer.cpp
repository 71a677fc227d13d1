// libFuzzer target: any bytes as a host's fax file, through every entry point
// a host uses. A crash, a sanitizer report, a hang or a block left behind is
// a finding.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Fax/Fax.h"
#include "Fax/platform/portable/test_hooks.h"
#include "tests/support/memory_host.h"

namespace {

// Opens the input as a fax held in memory and, for up to its first three pages, builds a DIB
// header, reads rows at several positions and fetches the raw strips. read_page frees what the
// module hands back, so that the entry point can compare live blocks with the count taken before
// the image was opened. A difference, a lock still held or a close count other than one aborts.
void read_page(FaxHandle image, uint32_t seekTo) {
    ImageInfo info{};
    if (VXDLbuildDIBhead(image, &info) == RC_OK) {
        FaxHandle dib = fax_global_handle(info.dibHeader);
        fax_global_unlock(dib);
        fax_global_free(dib);
    }
    TiffHeader t;
    GetTiffHeader(image, &t);
    uint32_t rowBytes = ((t.width + 31) / 32) * 4;
    uint32_t rows = std::min<uint32_t>(t.height, 32);
    // At least one row plus 8 spare bytes, so the 3-byte slot read last fits even when width or
    // height is 0.
    std::vector<uint8_t> buffer(static_cast<size_t>(rowBytes) * std::max<uint32_t>(rows, 1) + 8);
    VXDLset_row(image, 0);
    VXDLread_rows(image, buffer.data(), rows, rowBytes, 0, nullptr);
    VXDLset_row(image, t.height ? seekTo % t.height : seekTo);
    VXDLread_rows(image, buffer.data(), std::min<uint32_t>(rows, 2), rowBytes, 0, nullptr);
    VXDLread_rows(image, buffer.data(), 1, 3, 2, nullptr);
    uint32_t count = 0;
    FaxHandle strips = GetRawStripData(image, &count);
    if (strips) fax_global_free(strips);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint32_t blocks = fax_test_live_blocks();
    MemoryHost host(std::vector<uint8_t>(data, data + size));
    FaxHandle image = 0;
    if (VXDLinit_image(host.file_spec(), &image, host.open_file(), 0, 0, MemoryHost::procs()) == RC_OK) {
        TiffHeader t;
        GetTiffHeader(image, &t);
        for (uint32_t page = 0; page < std::min<uint32_t>(t.pageCount, 3); ++page)
            if (VXDLset_page(image, static_cast<int32_t>(page)) == RC_OK) read_page(image, static_cast<uint32_t>(size));
        VXDLclose_image(image);
    }
    // One close is expected even when opening fails: init then closes the file itself, and
    // VXDLclose_image is not called.
    if (fax_test_live_blocks() != blocks || fax_test_open_locks() != 0 || host.closes != 1) std::abort();
    return 0;
}
