// A block of the module's memory handed to the host, which must free it:
// freed, and unlocked first when it came locked, when its owner goes. The
// one owner of such blocks for faxread and the tests alike.
#pragma once

#include <stdint.h>

#include <functional>
#include <vector>

#include "Fax/Fax.h"

class HandedBlock {
public:
    // A block handed over by address, locked (the DIB header).
    static HandedBlock locked(void *address) { return HandedBlock(address ? fax_global_handle(address) : 0, address); }
    // A block handed over by handle, unlocked (the raw strip data).
    static HandedBlock unlocked(FaxHandle handle) { return HandedBlock(handle, nullptr); }
    ~HandedBlock() {
        if (!handle_) return;
        if (address_) fax_global_unlock(handle_);
        fax_global_free(handle_);
    }
    HandedBlock(const HandedBlock &) = delete;
    HandedBlock &operator=(const HandedBlock &) = delete;

    FaxHandle handle() const { return handle_; }
    // The locked block's address; null for a block handed over unlocked.
    void *address() const { return address_; }
    uint32_t size() const { return handle_ ? fax_global_size(handle_) : 0; }
    // The first count bytes, all of them when count is past the end; empty
    // when the block cannot be locked.
    std::vector<uint8_t> bytes(uint32_t count = ~0u) const {
        std::vector<uint8_t> copy;
        read_in_place(count, [&](const uint8_t *p, size_t n) { copy.assign(p, p + n); });
        return copy;
    }
    // The first count bytes, as bytes() gives them, to take where they lie:
    // a block of tens of megabytes is not copied. take is not called when
    // the block cannot be locked.
    void read_in_place(uint32_t count, const std::function<void(const uint8_t *, size_t)> &take) const {
        if (!handle_) return;
        if (count > size()) count = size();
        const void *at = address_ ? address_ : fax_global_lock(handle_);
        if (!at) return;
        struct Unlock {
            FaxHandle handle;
            ~Unlock() {
                if (handle) fax_global_unlock(handle);
            }
        } unlock{address_ ? 0 : handle_};
        take(static_cast<const uint8_t *>(at), count);
    }

private:
    HandedBlock(FaxHandle handle, void *address) : handle_(handle), address_(address) {}

    FaxHandle handle_;
    void *address_;
};
