// For unit tests of the decoding internals: an image context in a block of
// its own size plus the read buffer, as the module lays it out, reading from
// an in-memory host file.
#pragma once

#include <stdint.h>

#include <new>
#include <utility>
#include <vector>

#include "Fax/image_context.h"
#include "tests/support/memory_host.h"

namespace faxtest {

class HostContext {
public:
    // A small buffer by default, so that refills come early.
    explicit HostContext(std::vector<uint8_t> file, int32_t bufSize = 8, uint32_t fillOrder = 1)
        : host(std::move(file)), storage_((fax::image_block_size(bufSize) + 7) / 8) {
        ctx = new (storage_.data()) fax::ImageContext();
        ctx->io = MemoryHost::procs();
        ctx->file = host.open_file();
        ctx->bufSize = bufSize;
        ctx->bufPos = bufSize;
        ctx->tiff.fillOrder = fillOrder;
    }
    HostContext(const HostContext &) = delete;
    HostContext &operator=(const HostContext &) = delete;

    MemoryHost host;
    fax::ImageContext *ctx;

private:
    std::vector<uint64_t> storage_;  // 8-byte aligned, as the module's blocks are
};

}  // namespace faxtest
