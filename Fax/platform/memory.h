// Global memory blocks: the only memory the module allocates.
#pragma once

#include <stdint.h>

#include "Fax/Fax.h"

namespace fax {

enum class Sharing { Private, Dde };

// Moveable, zero-filled. 0 when the block cannot be had.
FaxHandle mem_alloc(uint32_t size, Sharing sharing);
// Null for a handle that names no block, and for an empty block.
void *mem_lock(FaxHandle handle);
void mem_unlock(FaxHandle handle);
void mem_free(FaxHandle handle);
FaxHandle mem_handle(const void *address);
uint32_t mem_size(FaxHandle handle);

// A lock held for one scope.
template <typename T = uint8_t>
class LockedBlock {
public:
    explicit LockedBlock(FaxHandle handle)
        : handle_(handle), data_(handle ? static_cast<T *>(mem_lock(handle)) : nullptr) {}
    ~LockedBlock() { if (data_) mem_unlock(handle_); }
    LockedBlock(const LockedBlock &) = delete;
    LockedBlock &operator=(const LockedBlock &) = delete;

    explicit operator bool() const { return data_ != nullptr; }
    T *get() const { return data_; }
    T *operator->() const { return data_; }
    // Whole T values the block holds.
    uint32_t count() const { return data_ ? mem_size(handle_) / sizeof(T) : 0; }

private:
    FaxHandle handle_;
    T *data_;
};

// A temporary block: allocated and locked at once, released on every path
// unless handed over.
class ScratchBlock {
public:
    ScratchBlock() : handle_(0), data_(nullptr) {}
    ScratchBlock(uint32_t size, Sharing sharing);
    ~ScratchBlock();
    ScratchBlock(const ScratchBlock &) = delete;
    ScratchBlock &operator=(const ScratchBlock &) = delete;

    explicit operator bool() const { return data_ != nullptr; }
    uint8_t *data() const { return data_; }
    // False when the block cannot be had; an empty block never can.
    bool allocate(uint32_t size, Sharing sharing);
    // Unlocks the block and gives up ownership of it.
    FaxHandle release_unlocked();
    // Gives up ownership, leaving the block locked.
    uint8_t *release_locked();
    // Trades blocks with another guard: how a block that grows takes its new one.
    void swap(ScratchBlock &other) {
        FaxHandle h = handle_;
        uint8_t *d = data_;
        handle_ = other.handle_;
        data_ = other.data_;
        other.handle_ = h;
        other.data_ = d;
    }

private:
    FaxHandle handle_;
    uint8_t *data_;
};

}  // namespace fax
