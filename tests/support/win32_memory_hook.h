// Windows: the module's global memory counted as the portable layer counts
// it. The import tables of fax.dll and of the test program are pointed at
// counting wrappers of GlobalAlloc, GlobalReAlloc, GlobalFree, GlobalLock and
// GlobalUnlock, so blocks the module hands over are counted until the host
// frees them, and the n-th allocation can fail.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#include <stdint.h>

namespace faxtest {

// Points the module's imports at the wrappers. False when it cannot.
bool hook_global_memory(HMODULE module);

uint32_t hooked_live_blocks();
uint32_t hooked_open_locks();
uint32_t hooked_allocations();
void hooked_fail_allocation(uint32_t n);
uint64_t hooked_peak_bytes();
void hooked_reset_peak_bytes();

}  // namespace faxtest
#endif
