/*
 * Ties a global memory block to a scope: allocate takes and locks it, and the destructor frees it
 * unless a release call has cleared the guard first. handle_ and data_ are either both set or both
 * zero.
 */
#include "Fax/platform/memory.h"

namespace fax {

ScratchBlock::ScratchBlock(uint32_t size, Sharing sharing) : handle_(0), data_(nullptr) {
    allocate(size, sharing);
}

bool ScratchBlock::allocate(uint32_t size, Sharing sharing) {
    // Taking a second block here would lose the handle of the first.
    if (handle_) return false;
    handle_ = mem_alloc(size, sharing);
    if (!handle_) return false;
    data_ = static_cast<uint8_t *>(mem_lock(handle_));
    if (!data_) {
        mem_free(handle_);
        handle_ = 0;
    }
    return data_ != nullptr;
}

ScratchBlock::~ScratchBlock() {
    if (!handle_) return;
    // Released through the handle its address gives, as the host would.
    FaxHandle owner = mem_handle(data_);
    mem_unlock(owner);
    mem_free(owner);
}

FaxHandle ScratchBlock::release_unlocked() {
    FaxHandle h = handle_;
    if (h) mem_unlock(h);
    handle_ = 0;
    data_ = nullptr;
    return h;
}

uint8_t *ScratchBlock::release_locked() {
    uint8_t *d = data_;
    handle_ = 0;
    data_ = nullptr;
    return d;
}

}  // namespace fax
