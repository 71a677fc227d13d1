#include "Fax/tiff/page_chain.h"

#include <string.h>

#include "Fax/Fax.h"
#include "Fax/failure.h"
#include "Fax/tiff/format.h"

namespace fax {

namespace {

// Enough for any chain a 32-bit file can hold, at 6 bytes a directory.
constexpr uint32_t kMaxSlots = 1u << 29;

// A zero-filled block for twice `capacity` values; false past the limit or
// without memory.
bool allocate_doubled(uint32_t capacity, ScratchBlock &fresh, uint32_t &freshCapacity) {
    freshCapacity = capacity * 2;
    return freshCapacity <= kMaxSlots && fresh.allocate(freshCapacity * 4, Sharing::Private);
}

// The positions of the directories walked so far: the first few looked
// through in the set itself, then an open-addressing set that doubles as it
// fills.
class VisitedDirectories {
public:
    enum Result { kAdded, kSeenBefore, kNoMemory };

    Result add(uint32_t position) {
        if (capacity_ == 0 && count_ < kInline) {
            for (uint32_t i = 0; i < count_; ++i)
                if (inline_[i] == position) return kSeenBefore;
            inline_[count_++] = position;
            return kAdded;
        }
        if ((count_ + 1) * 2 > capacity_ && !grow()) return kNoMemory;
        if (!insert(slots(), capacity_, position)) return kSeenBefore;
        ++count_;
        return kAdded;
    }

private:
    static constexpr uint32_t kInline = kInlineDirectories / 2;

    uint32_t *slots() const { return reinterpret_cast<uint32_t *>(block_.data()); }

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
        ScratchBlock fresh;
        uint32_t capacity;
        if (!allocate_doubled(capacity_ ? capacity_ : kInlineDirectories, fresh, capacity)) return false;
        uint32_t *freshSlots = reinterpret_cast<uint32_t *>(fresh.data());
        if (capacity_ == 0) {
            for (uint32_t i = 0; i < count_; ++i) insert(freshSlots, capacity, inline_[i]);
        } else {
            for (uint32_t i = 0; i < capacity_; ++i)
                if (slots()[i]) insert(freshSlots, capacity, slots()[i]);
        }
        block_.swap(fresh);
        capacity_ = capacity;
        return true;
    }

    uint32_t inline_[kInline];
    ScratchBlock block_;
    uint32_t capacity_ = 0;  // the block's slots; 0 while the set is inline
    uint32_t count_ = 0;
};

// The read's result: kFileHeaderSize when the header arrived whole.
int32_t read_header(const HostFile &host, uint32_t baseOffset, uint8_t (&header)[kFileHeaderSize]) {
    host.seek(baseOffset, kFromStart);
    return host.read(header, kFileHeaderSize);
}

uint32_t first_directory(const uint8_t (&header)[kFileHeaderSize], uint32_t baseOffset) {
    return baseOffset + le32(header + kFirstDirectoryAt);
}

// From the first byte of a directory to the first byte of the next.
int32_t follow_link(const HostFile &host) {
    uint8_t bytes[kLinkSize] = {};
    if (!host.read_exactly(bytes, kEntryCountSize)) return fail(ERR_READ, RC_READ_ERROR);
    host.seek(kDirectoryEntrySize * le16(bytes), kFromCurrent);
    if (!host.read_exactly(bytes, kLinkSize)) return fail(ERR_READ, RC_READ_ERROR);
    host.seek(le32(bytes), kFromStart);
    return RC_OK;
}

}  // namespace

bool DirectoryList::append(uint32_t position) {
    if (capacity_ == 0 && count_ < kInlineDirectories) {
        inline_[count_++] = position;
        return true;
    }
    if (capacity_ == 0 || count_ == capacity_) {
        ScratchBlock fresh;
        uint32_t capacity;
        if (!allocate_doubled(capacity_ ? capacity_ : kInlineDirectories, fresh, capacity)) return false;
        memcpy(fresh.data(), positions(), 4u * count_);
        block_.swap(fresh);
        capacity_ = capacity;
    }
    reinterpret_cast<uint32_t *>(block_.data())[count_++] = position;
    return true;
}

int32_t find_page(const HostFile &host, uint32_t baseOffset, uint32_t n, const uint32_t *directories,
                  uint16_t &marker) {
    uint8_t header[kFileHeaderSize] = {};
    if (read_header(host, baseOffset, header) != static_cast<int32_t>(kFileHeaderSize))
        return fail(ERR_READ, RC_READ_ERROR);
    marker = le16(header);
    if (marker != kFaxMarker) return fail(ERR_BYTE_ORDER, RC_BAD_FORMAT);
    if (n == 0) {
        host.seek(first_directory(header, baseOffset), kFromStart);
        return RC_OK;
    }
    host.seek(directories[n - 1], kFromStart);
    return follow_link(host);
}

int32_t count_pages(const HostFile &host, uint32_t baseOffset, DirectoryList &pages) {
    // The walk to page 0 once more. A header cut short or not a fax file's
    // leaves the file where its read did, and the count goes on from there.
    uint8_t header[kFileHeaderSize] = {};
    int32_t got = read_header(host, baseOffset, header);
    if (got == -1) return fail(ERR_READ, RC_READ_ERROR);
    if (got == static_cast<int32_t>(kFileHeaderSize) && le16(header) == kFaxMarker)
        host.seek(first_directory(header, baseOffset), kFromStart);

    uint32_t position = host.position();
    if (position == 0) return RC_OK;
    VisitedDirectories visited;
    for (;;) {
        switch (visited.add(position)) {
        case VisitedDirectories::kSeenBefore: return RC_OK;
        case VisitedDirectories::kNoMemory: return fail(ERR_MEMORY, RC_NO_MEMORY);
        case VisitedDirectories::kAdded: break;
        }
        uint8_t bytes[kLinkSize] = {};
        got = host.read(bytes, kEntryCountSize);
        if (got == -1) return fail(ERR_READ, RC_READ_ERROR);
        if (got != static_cast<int32_t>(kEntryCountSize)) return RC_OK;
        host.seek(kDirectoryEntrySize * le16(bytes), kFromCurrent);
        got = host.read(bytes, kLinkSize);
        if (got == -1) return fail(ERR_READ, RC_READ_ERROR);
        uint32_t next = 0;
        if (got == static_cast<int32_t>(kLinkSize)) {
            next = le32(bytes);
            host.seek(next, kFromStart);
        }
        if (!pages.append(position)) return fail(ERR_MEMORY, RC_NO_MEMORY);
        if (next == 0) return RC_OK;
        position = next;
    }
}

}  // namespace fax
