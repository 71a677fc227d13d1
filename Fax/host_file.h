// The host's file routines, as the module calls them.
#pragma once

#include <stdint.h>

#include "Fax/Fax.h"

namespace fax {

enum SeekOrigin : int32_t { kFromStart = 0, kFromCurrent = 1 };

struct HostFile {
    FaxValue file;
    const IoProcs *io;

    int32_t read(void *dest, uint32_t count) const { return io->read(file, dest, count); }
    uint32_t seek(uint32_t offset, SeekOrigin origin) const { return io->seek(file, offset, origin); }
    uint32_t position() const { return io->seek(file, 0, kFromCurrent); }
    // True when exactly `count` bytes arrived.
    bool read_exactly(void *dest, uint32_t count) const {
        return read(dest, count) == static_cast<int32_t>(count);
    }
};

// The host's file, closed at scope end unless the image takes it over.
class HostFileOwner {
public:
    explicit HostFileOwner(const HostFile &host) : host_(host) {}
    ~HostFileOwner() {
        if (owned_) host_.io->close(host_.file);
    }
    HostFileOwner(const HostFileOwner &) = delete;
    HostFileOwner &operator=(const HostFileOwner &) = delete;

    void hand_over() { owned_ = false; }

private:
    HostFile host_;
    bool owned_ = true;
};

}  // namespace fax
