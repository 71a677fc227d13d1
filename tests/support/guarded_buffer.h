// A host buffer of exactly the size asked, between two canaries, with no
// padding that could hide an overrun.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define FAX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FAX_ASAN 1
#endif
#endif
#if defined(FAX_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace faxtest {

// Under AddressSanitizer the canaries are poisoned, so a stray write is
// reported where it happens; elsewhere it shows when they are checked.
class GuardedBuffer {
public:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kCanary = 0xC5;

    explicit GuardedBuffer(size_t size, uint8_t fill = 0xEE)
        : size_(size), storage_(size + 2 * kGuard, kCanary) {
        std::memset(data(), fill, size);
#if defined(FAX_ASAN)
        ASAN_POISON_MEMORY_REGION(storage_.data(), kGuard);
        ASAN_POISON_MEMORY_REGION(data() + size_, kGuard);
#endif
    }
    ~GuardedBuffer() {
#if defined(FAX_ASAN)
        ASAN_UNPOISON_MEMORY_REGION(storage_.data(), storage_.size());
#endif
    }
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;

    uint8_t *data() { return storage_.data() + kGuard; }
    bool intact() {
#if defined(FAX_ASAN)
        ASAN_UNPOISON_MEMORY_REGION(storage_.data(), storage_.size());
#endif
        bool ok = std::all_of(storage_.begin(), storage_.begin() + kGuard, is_canary) &&
                  std::all_of(storage_.end() - kGuard, storage_.end(), is_canary);
#if defined(FAX_ASAN)
        ASAN_POISON_MEMORY_REGION(storage_.data(), kGuard);
        ASAN_POISON_MEMORY_REGION(data() + size_, kGuard);
#endif
        return ok;
    }

private:
    static bool is_canary(uint8_t b) { return b == kCanary; }
    size_t size_;
    std::vector<uint8_t> storage_;
};

}  // namespace faxtest
