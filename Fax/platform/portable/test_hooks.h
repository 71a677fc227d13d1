// Test instruments of the portable platform layer. Only the test-only build
// of the library (fax_testing, and the static fax_core) has them; libfax.so
// does not.
#pragma once

#include <stdint.h>

#include "Fax/Fax.h"

extern "C" {
// Blocks allocated and not yet freed.
FAX_EXPORT uint32_t fax_test_live_blocks(void);
// Locks taken and not yet released, over all blocks.
FAX_EXPORT uint32_t fax_test_open_locks(void);
// The n-th allocation from now (1 = the next) fails; 0 turns this off.
FAX_EXPORT void fax_test_fail_allocation(uint32_t n);
// Allocations made since the process started.
FAX_EXPORT uint32_t fax_test_allocations(void);
// The most bytes alive at once since the last reset.
FAX_EXPORT uint64_t fax_test_peak_bytes(void);
// Starts the peak again from the bytes alive now.
FAX_EXPORT void fax_test_reset_peak_bytes(void);
}
