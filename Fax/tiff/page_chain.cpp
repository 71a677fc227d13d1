#include "Fax/tiff/page_chain.h"

#include "Fax/Fax.h"
#include "Fax/failure.h"
#include "Fax/platform/memory.h"

namespace fax {

namespace {

uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t *p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The positions of the directories walked so far: an open-addressing set in
// a global memory block that doubles as it fills.
class VisitedDirectories {
public:
    VisitedDirectories() = default;
    ~VisitedDirectories() { drop(); }
    VisitedDirectories(const VisitedDirectories &) = delete;
    VisitedDirectories &operator=(const VisitedDirectories &) = delete;

    enum Result { kAdded, kSeenBefore, kNoMemory };

    Result add(uint32_t position) {
        if ((count_ + 1) * 2 > capacity_ && !grow()) return kNoMemory;
        return insert(slots_, capacity_, position) ? (++count_, kAdded) : kSeenBefore;
    }

private:
    // 0 marks an empty slot: a directory never lies at position 0, which
    // ends the chain.
    static bool insert(uint32_t *slots, uint32_t capacity, uint32_t position) {
        uint32_t i = (position * 2654435761u) & (capacity - 1);
        while (slots[i]) {
            if (slots[i] == position) return false;
            i = (i + 1) & (capacity - 1);
        }
        slots[i] = position;
        return true;
    }

    bool grow() {
        uint32_t capacity = capacity_ ? capacity_ * 2 : 64;
        if (capacity > (1u << 29)) return false;
        FaxHandle h = mem_alloc(capacity * 4, Sharing::Private);
        uint32_t *slots = h ? static_cast<uint32_t *>(mem_lock(h)) : nullptr;
        if (!slots) {
            if (h) mem_free(h);
            return false;
        }
        for (uint32_t i = 0; i < capacity_; ++i)
            if (slots_[i]) insert(slots, capacity, slots_[i]);
        drop();
        handle_ = h;
        slots_ = slots;
        capacity_ = capacity;
        return true;
    }

    void drop() {
        if (!handle_) return;
        mem_unlock(handle_);
        mem_free(handle_);
        handle_ = 0;
        slots_ = nullptr;
    }

    FaxHandle handle_ = 0;
    uint32_t *slots_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t count_ = 0;
};

}  // namespace

int32_t find_page(const HostFile &host, uint32_t baseOffset, uint32_t n, uint16_t *markerOut) {
    host.seek(baseOffset, kFromStart);
    uint8_t header[8];
    if (!host.read_exactly(header, 8)) return fail(ERR_READ, RC_READ_ERROR);
    uint16_t marker = le16(header);
    if (markerOut) *markerOut = marker;
    if (marker != kFaxMarker) return fail(ERR_BYTE_ORDER, RC_BAD_FORMAT);

    uint32_t link = baseOffset + le32(header + 4);
    host.seek(link, kFromStart);
    for (uint32_t i = 0; i < n; ++i) {
        if (link == 0) break;
        uint8_t bytes[4];
        if (!host.read_exactly(bytes, 2)) return fail(ERR_READ, RC_READ_ERROR);
        host.seek(12u * le16(bytes), kFromCurrent);
        if (!host.read_exactly(bytes, 4)) return fail(ERR_READ, RC_READ_ERROR);
        link = le32(bytes);
        host.seek(link, kFromStart);
    }
    return RC_OK;
}

int32_t count_pages(const HostFile &host, uint32_t baseOffset, uint32_t *countOut) {
    *countOut = 0;
    find_page(host, baseOffset, 0, nullptr);
    uint32_t position = host.position();
    if (position == 0) return RC_OK;

    VisitedDirectories visited;
    for (;;) {
        switch (visited.add(position)) {
        case VisitedDirectories::kSeenBefore: return RC_OK;
        case VisitedDirectories::kNoMemory: return fail(ERR_MEMORY, RC_NO_MEMORY);
        case VisitedDirectories::kAdded: break;
        }
        uint8_t bytes[4];
        int32_t got = host.read(bytes, 2);
        if (got == -1) return fail(ERR_READ, RC_READ_ERROR);
        if (got != 2) return RC_OK;
        host.seek(12u * le16(bytes), kFromCurrent);
        got = host.read(bytes, 4);
        if (got == -1) return fail(ERR_READ, RC_READ_ERROR);
        uint32_t next = 0;
        if (got == 4) {
            next = le32(bytes);
            host.seek(next, kFromStart);
        }
        ++*countOut;
        if (next == 0) return RC_OK;
        position = next;
    }
}

}  // namespace fax
