// Fuzz target: the page chain and the tag directory. After the plan's bytes
// (host faults, base offset, a failing allocation) come eight page indices
// to move to, then the fax data. Each page's record is copied out and its
// first strip sought; nothing is decoded.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cstring>

#include "tests/support/drive.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/module_api.h"

namespace {

using namespace faxtest;

constexpr size_t kPageIndices = 8;

// Small indices, the last pages, and the extremes.
int32_t page_index(uint8_t b, uint32_t pageCount) {
    switch (b) {
    case 0x80: return INT32_MIN;
    case 0x81: return INT32_MAX;
    case 0x82: return static_cast<int32_t>(pageCount);
    case 0x83: return static_cast<int32_t>(pageCount) - 1;
    default: return static_cast<int8_t>(b);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const FaxModule &M = fax_module();
    const DrivePlan plan = plan_from_bytes(data, size);
    const size_t head = std::min(size, kPlanBytes + kPageIndices);
    uint8_t pages[kPageIndices] = {};
    if (head > kPlanBytes) std::memcpy(pages, data + kPlanBytes, head - kPlanBytes);
    SparseFile file;
    file.pieces.push_back({plan.baseOffset, std::vector<uint8_t>(data + head, data + size)});
    FaultHost host(file);
    host.faults = plan.faults;
    std::vector<std::string> problems;

    const uint32_t blocksBefore = fax_live_blocks();
    fax_reset_peak_bytes();
    fax_fail_allocation(plan.failAllocation);
    FaxHandle image = 0;
    if (M.init_image(host.file_spec(), &image, host.open_file(), plan.baseOffset, 0, FaultHost::procs()) == RC_OK) {
        TiffHeader t{};
        M.get_tiff_header(image, &t);
        const uint32_t pageCount = t.pageCount;
        for (uint8_t b : pages) {
            const int32_t page = page_index(b, pageCount);
            const int32_t status = M.set_page(image, page);
            const bool inRange = page >= 0 && static_cast<uint32_t>(page) < pageCount;
            if (!inRange && status != RC_BAD_PAGE) problems.push_back("a page out of range was not refused");
            GuardedBuffer record(sizeof(TiffHeader));
            if (M.get_tiff_header(image, record.data()) != RC_OK) problems.push_back("GetTiffHeader failed");
            if (!record.intact()) problems.push_back("GetTiffHeader wrote outside the record");
            std::memcpy(&t, record.data(), sizeof t);
            if (t.pageCount != pageCount) problems.push_back("the page count changed");
            if (plan.keepAndReopen) {
                M.close_keep(image);
                M.open(image, 0);
            } else {
                M.set_row(image, 0);
            }
        }
        if (M.close_image(image) != RC_OK) problems.push_back("VXDLclose_image failed");
    }
    fax_fail_allocation(0);
    check_nothing_left(host, blocksBefore, problems);
    abort_on_problems(problems);
    return 0;
}
