// Global memory for Linux: 32-bit handles over a table, safe to use from
// several threads. Behaves as Windows does where the module can tell: a
// zero-byte block exists but cannot be locked.
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Fax/platform/memory.h"
#include "Fax/platform/portable/test_hooks.h"

namespace {

// `live`, not `data`, tells a used slot from a free one, because a zero-byte block is live with
// null data.
struct Block {
    void *data = nullptr;
    uint32_t size = 0;
    uint32_t locks = 0;
    bool live = false;
};

// The mutex guards every field. A slot's index is its handle, so `blocks` never shrinks or
// reorders; freed indexes wait in `freeSlots`. A Block pointer holds only while the mutex is held,
// since growing the vector can move its elements.
struct Table {
    std::mutex mutex;
    std::vector<Block> blocks;
    std::vector<uint32_t> freeSlots;
    // Keyed by a block's first byte: an address further inside is not found, and zero-byte blocks
    // have no entry.
    std::unordered_map<const void *, uint32_t> byAddress;
    uint32_t liveBlocks = 0;
    uint32_t openLocks = 0;
    uint32_t allocations = 0;
    uint32_t failAt = 0;
    uint64_t liveBytes = 0;
    uint64_t peakBytes = 0;
};

Table &table() {
    static Table *t = new Table;  // never destroyed: hosts may free blocks late
    return *t;
}

// Handles look like Windows' moveable ones: 4 mod 8, never 0.
FaxHandle handle_of(uint32_t slot) { return (slot << 3) | 4u; }

// The caller must hold the mutex. Handle 44 has low bits 4 and gives slot 5; 0 fails the bit test.
// A freed handle finds nothing until its slot is used again.
Block *find(Table &t, FaxHandle h) {
    if ((h & 7u) != 4u) return nullptr;
    uint32_t slot = h >> 3;
    if (slot >= t.blocks.size() || !t.blocks[slot].live) return nullptr;
    return &t.blocks[slot];
}

}  // namespace

namespace fax {

FaxHandle mem_alloc(uint32_t size, Sharing) {
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    ++t.allocations;
    // Counts down to the chosen failure: from 3, two calls pass this line and the third returns 0,
    // leaving the counter at 0, which is off. Failed calls are in `allocations` too.
    if (t.failAt && --t.failAt == 0) return 0;
    // Keeps handles below 2^31: the last slot, 0x0FFFFFFF, gives 0x7FFFFFFC.
    if (t.blocks.size() >= (1u << 28) && t.freeSlots.empty()) return 0;
    void *data = nullptr;
    if (size) {
        // Done before a slot is taken, so running out of memory leaves the table as it was.
        data = std::calloc(size, 1);
        if (!data) return 0;
    }
    uint32_t slot;
    if (!t.freeSlots.empty()) {
        slot = t.freeSlots.back();
        t.freeSlots.pop_back();
    } else {
        slot = static_cast<uint32_t>(t.blocks.size());
        t.blocks.emplace_back();
    }
    t.blocks[slot] = Block{data, size, 0, true};
    if (data) t.byAddress[data] = slot;
    ++t.liveBlocks;
    t.liveBytes += size;
    if (t.liveBytes > t.peakBytes) t.peakBytes = t.liveBytes;
    return handle_of(slot);
}

void *mem_lock(FaxHandle h) {
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    Block *b = find(t, h);
    // No lock is counted when null is returned, so such a call needs no unlock.
    if (!b || !b->data) return nullptr;
    ++b->locks;
    ++t.openLocks;
    return b->data;
}

void mem_unlock(FaxHandle h) {
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    Block *b = find(t, h);
    // An unlock too many is ignored; otherwise the unsigned counts would wrap.
    if (!b || b->locks == 0) return;
    --b->locks;
    --t.openLocks;
}

void mem_free(FaxHandle h) {
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    Block *b = find(t, h);
    if (!b) return;
    // A block may be freed while locked. Its locks leave the total with it, so `openLocks` stays
    // the sum over live blocks.
    t.openLocks -= b->locks;
    // Otherwise mem_handle would go on answering for an address the block no longer owns.
    if (b->data) t.byAddress.erase(b->data);
    t.liveBytes -= b->size;
    std::free(b->data);
    *b = Block{};
    t.freeSlots.push_back(h >> 3);
    --t.liveBlocks;
}

FaxHandle mem_handle(const void *address) {
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    auto it = t.byAddress.find(address);
    return it == t.byAddress.end() ? 0 : handle_of(it->second);
}

uint32_t mem_size(FaxHandle h) {
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    Block *b = find(t, h);
    return b ? b->size : 0;
}

}  // namespace fax

extern "C" {

void *fax_global_lock(FaxHandle h) { return fax::mem_lock(h); }

// Nonzero while locks remain, as with GlobalUnlock. mem_unlock takes the mutex itself, so it must
// run before the guard here: a std::mutex cannot be taken twice by one thread.
int fax_global_unlock(FaxHandle h) {
    fax::mem_unlock(h);
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    Block *b = find(t, h);
    return b && b->locks > 0;
}

// Gives 0 on success and the handle itself when it names no block, as GlobalFree does. The inner
// scope ends the guard before mem_free locks again.
FaxHandle fax_global_free(FaxHandle h) {
    {
        Table &t = table();
        std::lock_guard<std::mutex> guard(t.mutex);
        if (!find(t, h)) return h;
    }
    fax::mem_free(h);
    return 0;
}

FaxHandle fax_global_handle(const void *p) { return fax::mem_handle(p); }
uint32_t fax_global_size(FaxHandle h) { return fax::mem_size(h); }

#if defined(FAX_TEST_HOOKS)
// The instruments of the test-only build of the library.
uint32_t fax_test_live_blocks(void) {
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    return t.liveBlocks;
}

uint32_t fax_test_open_locks(void) {
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    return t.openLocks;
}

void fax_test_fail_allocation(uint32_t n) {
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    t.failAt = n;
}

uint32_t fax_test_allocations(void) {
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    return t.allocations;
}

uint64_t fax_test_peak_bytes(void) {
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    return t.peakBytes;
}

void fax_test_reset_peak_bytes(void) {
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    t.peakBytes = t.liveBytes;
}
#endif

}  // extern "C"
