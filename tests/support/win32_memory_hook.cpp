/*
 * Keeps a ledger of global memory by standing between a module and kernel32. hook_global_memory()
 * overwrites the module's import slots with the counted functions, which update one shared Counts
 * under its mutex and pass the call on to the real functions held in Kernel. The hooked_ functions
 * read or set the same record. Only blocks allocated through a wrapper are in the ledger; other
 * handles pass through uncounted. A module's calls are counted from the moment its slots are
 * patched.
 */
#include "tests/support/win32_memory_hook.h"

#if defined(_WIN32)
#include <cstring>
#include <map>
#include <mutex>

namespace faxtest {

namespace {

struct Block {
    SIZE_T size;
    uint32_t locks;
};

struct Counts {
    std::mutex mutex;
    std::map<HGLOBAL, Block> blocks;  // the module's, until someone frees them
    uint32_t openLocks = 0;
    uint32_t allocations = 0;
    uint32_t failAt = 0;
    uint64_t liveBytes = 0;
    uint64_t peakBytes = 0;

    void add(HGLOBAL h, SIZE_T size) {
        blocks[h] = Block{size, 0};
        liveBytes += size;
        if (liveBytes > peakBytes) peakBytes = liveBytes;
    }
    // Takes the block's outstanding locks out of the total as well, so a block freed while locked
    // leaves no lock counted.
    void remove(std::map<HGLOBAL, Block>::iterator it) {
        openLocks -= it->second.locks;
        liveBytes -= it->second.size;
        blocks.erase(it);
    }
};

Counts &counts() {
    static Counts *c = new Counts;  // never destroyed: blocks may be freed late
    return *c;
}

// The kernel's own functions: the program's import table points at the
// wrappers too.
struct Kernel {
    decltype(&GlobalAlloc) alloc;
    decltype(&GlobalReAlloc) realloc;
    decltype(&GlobalFree) free;
    decltype(&GlobalLock) lock;
    decltype(&GlobalUnlock) unlock;
};

template <typename F>
F kernel_proc(const char *name) {
    // Asks kernel32 for the address by name instead of naming the function in code, which would go
    // through the import table and could lead back into a wrapper.
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

const Kernel &kernel() {
    static const Kernel k = {
        kernel_proc<decltype(&GlobalAlloc)>("GlobalAlloc"), kernel_proc<decltype(&GlobalReAlloc)>("GlobalReAlloc"),
        kernel_proc<decltype(&GlobalFree)>("GlobalFree"), kernel_proc<decltype(&GlobalLock)>("GlobalLock"),
        kernel_proc<decltype(&GlobalUnlock)>("GlobalUnlock")};
    return k;
}

HGLOBAL WINAPI counted_alloc(UINT flags, SIZE_T bytes) {
    Counts &c = counts();
    std::lock_guard<std::mutex> guard(c.mutex);
    ++c.allocations;
    // Counts down to the failing call: with failAt 3 the next two allocations go through and the
    // third fails. It then rests at 0, so later ones succeed. The failed attempt is still included
    // in allocations.
    if (c.failAt && --c.failAt == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HGLOBAL h = kernel().alloc(flags, bytes);
    if (h) c.add(h, bytes);
    return h;
}

HGLOBAL WINAPI counted_realloc(HGLOBAL h, SIZE_T bytes, UINT flags) {
    Counts &c = counts();
    std::lock_guard<std::mutex> guard(c.mutex);
    auto it = c.blocks.find(h);
    // Resizing a block of the ledger counts as an allocation and can be made to fail; the old
    // block and its entry then stay as they were.
    if (it != c.blocks.end()) {
        ++c.allocations;
        if (c.failAt && --c.failAt == 0) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    HGLOBAL moved = kernel().realloc(h, bytes, flags);
    if (moved && it != c.blocks.end()) {
        // Saved first because remove() erases the entry. The handle may change or stay the same,
        // and the locks are carried over in both cases. Removing before adding keeps the old and
        // new sizes from both entering the peak: growing 100 bytes to 150 adds 50 to liveBytes.
        uint32_t locks = it->second.locks;
        c.remove(it);
        c.add(moved, bytes);
        c.blocks[moved].locks = locks;
        c.openLocks += locks;
    }
    return moved;
}

HGLOBAL WINAPI counted_free(HGLOBAL h) {
    {
        Counts &c = counts();
        std::lock_guard<std::mutex> guard(c.mutex);
        auto it = c.blocks.find(h);
        // The entry goes before the kernel frees the block. Once freed, the handle value may be
        // given out again, and a late removal could erase another thread's new entry.
        if (it != c.blocks.end()) c.remove(it);
    }
    return kernel().free(h);
}

LPVOID WINAPI counted_lock(HGLOBAL h) {
    Counts &c = counts();
    std::lock_guard<std::mutex> guard(c.mutex);
    LPVOID p = kernel().lock(h);
    auto it = c.blocks.find(h);
    // A lock that failed is not counted, since no unlock is due for it.
    if (p && it != c.blocks.end()) {
        ++it->second.locks;
        ++c.openLocks;
    }
    return p;
}

BOOL WINAPI counted_unlock(HGLOBAL h) {
    Counts &c = counts();
    std::lock_guard<std::mutex> guard(c.mutex);
    auto it = c.blocks.find(h);
    // An unlock without a counted lock leaves the totals alone, so the unsigned counters cannot
    // wrap below zero.
    if (it != c.blocks.end() && it->second.locks) {
        --it->second.locks;
        --c.openLocks;
    }
    return kernel().unlock(h);
}

struct Wrapper {
    const char *name;
    void *function;
};

const Wrapper kWrappers[] = {
    {"GlobalAlloc", reinterpret_cast<void *>(counted_alloc)},
    {"GlobalReAlloc", reinterpret_cast<void *>(counted_realloc)},
    {"GlobalFree", reinterpret_cast<void *>(counted_free)},
    {"GlobalLock", reinterpret_cast<void *>(counted_lock)},
    {"GlobalUnlock", reinterpret_cast<void *>(counted_unlock)},
};

void *wrapper_for(const char *name) {
    for (const Wrapper &w : kWrappers)
        if (std::strcmp(w.name, name) == 0) return w.function;
    return nullptr;
}

bool patch(void **slot, void *function) {
    DWORD old;
    // Import slots may lie in read-only pages, so the page is made writable for the one store and
    // then given its former protection back.
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return false;
    *slot = function;
    // VirtualProtect fails without a valid place for the previous protection, so old serves as
    // both input and output.
    VirtualProtect(slot, sizeof *slot, old, &old);
    return true;
}

}  // namespace

// Walks the loaded image's headers to its import descriptors, a list ended by an entry without a
// name. True means at least one slot was patched, not that all five functions were found.
bool hook_global_memory(HMODULE module) {
    kernel();
    BYTE *base = reinterpret_cast<BYTE *>(module);
    auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
    auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress) return false;
    int patched = 0;
    for (auto *d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress); d->Name; ++d) {
        if (_stricmp(reinterpret_cast<const char *>(base + d->Name), "KERNEL32.dll") != 0) continue;
        // The loader has put function addresses into the FirstThunk array, so names are read from
        // OriginalFirstThunk where there is one. Both arrays run in step: the name at index 4
        // belongs to the slot at index 4.
        auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(base + (d->OriginalFirstThunk ? d->OriginalFirstThunk
                                                                                          : d->FirstThunk));
        auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto *byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            void *w = wrapper_for(reinterpret_cast<const char *>(byName->Name));
            if (w && patch(reinterpret_cast<void **>(&slots->u1.Function), w)) ++patched;
        }
    }
    return patched > 0;
}

uint32_t hooked_live_blocks() {
    Counts &c = counts();
    std::lock_guard<std::mutex> guard(c.mutex);
    return static_cast<uint32_t>(c.blocks.size());
}

uint32_t hooked_open_locks() {
    Counts &c = counts();
    std::lock_guard<std::mutex> guard(c.mutex);
    return c.openLocks;
}

uint32_t hooked_allocations() {
    Counts &c = counts();
    std::lock_guard<std::mutex> guard(c.mutex);
    return c.allocations;
}

void hooked_fail_allocation(uint32_t n) {
    Counts &c = counts();
    std::lock_guard<std::mutex> guard(c.mutex);
    c.failAt = n;
}

uint64_t hooked_peak_bytes() {
    Counts &c = counts();
    std::lock_guard<std::mutex> guard(c.mutex);
    return c.peakBytes;
}

void hooked_reset_peak_bytes() {
    Counts &c = counts();
    std::lock_guard<std::mutex> guard(c.mutex);
    // Restarts from what is alive now, not from 0: with 300 bytes alive and a peak of 900, the
    // peak becomes 300.
    c.peakBytes = c.liveBytes;
}

}  // namespace faxtest
#endif
