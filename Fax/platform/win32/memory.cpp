// Global memory on Windows: the kernel's own blocks.
#include <windows.h>

#include "Fax/platform/memory.h"

namespace fax {

namespace {
HGLOBAL to_native(FaxHandle h) { return reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(h)); }
FaxHandle from_native(HGLOBAL h) { return static_cast<FaxHandle>(reinterpret_cast<uintptr_t>(h)); }
}  // namespace

FaxHandle mem_alloc(uint32_t size, Sharing sharing) {
    // The block is zero-filled, as in the portable layer. Being moveable, its handle is not its
    // address, so mem_lock must supply the pointer, and a zero-byte block cannot be locked.
    UINT flags = GMEM_MOVEABLE | GMEM_ZEROINIT;
    if (sharing == Sharing::Dde) flags |= GMEM_DDESHARE;
    return from_native(GlobalAlloc(flags, size));
}

void *mem_lock(FaxHandle h) { return GlobalLock(to_native(h)); }
void mem_unlock(FaxHandle h) { GlobalUnlock(to_native(h)); }
void mem_free(FaxHandle h) { GlobalFree(to_native(h)); }
FaxHandle mem_handle(const void *address) { return from_native(GlobalHandle(address)); }
// Can exceed the size asked for, because the system may round a block up.
uint32_t mem_size(FaxHandle h) { return static_cast<uint32_t>(GlobalSize(to_native(h))); }

}  // namespace fax
