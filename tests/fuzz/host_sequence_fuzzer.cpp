// Fuzz target: the whole host sequence. The first bytes are the plan (host
// faults, a base offset, a failing allocation, row slot shapes, progress with
// cancel, call orders); the rest is the fax data, at the base offset.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>

#include "tests/support/drive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace faxtest;
    const DrivePlan plan = plan_from_bytes(data, size);
    const size_t planBytes = std::min(size, kPlanBytes);
    SparseFile file;
    file.pieces.push_back({plan.baseOffset, std::vector<uint8_t>(data + planBytes, data + size)});
    FaultHost host(file);
    abort_on_problems(drive_every_entry_point(host, plan).problems);
    return 0;
}
