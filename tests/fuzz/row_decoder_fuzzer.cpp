// Fuzz target: the Modified Huffman row decoder alone. The first bytes give
// the row width, the fill order, the photometric value, the read buffer's
// size and the host's short reads; the rest is coded data. Rows are decoded
// until the data is used up, each into a row of exactly its size.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "Fax/decode/bit_reader.h"
#include "Fax/decode/row_decoder.h"
#include "Fax/image_context.h"
#include "Fax/platform/memory.h"
#include "Fax/platform/portable/test_hooks.h"
#include "tests/support/fault_host.h"
#include "tests/support/guarded_buffer.h"

namespace {

constexpr size_t kSettings = 6;
constexpr uint32_t kMostRows = 512;
const int32_t kBufferSizes[] = {2, 8, 64, 4096};

[[noreturn]] void finding(const char *what) {
    std::fprintf(stderr, "problem: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace fax;
    uint8_t s[kSettings] = {};
    std::copy(data, data + std::min(size, kSettings), s);
    const size_t head = std::min(size, kSettings);
    const uint32_t width = static_cast<uint32_t>(s[0] | s[1] << 8);
    const int32_t bufSize = kBufferSizes[s[3] & 3];

    faxtest::SparseFile file;
    file.pieces.push_back({0, std::vector<uint8_t>(data + head, data + size)});
    faxtest::FaultHost host(file);
    host.faults.shortReads = s[4];
    host.faults.failReadFrom = s[5];

    const uint32_t blocksBefore = fax_test_live_blocks();
    {
        ScratchBlock block(image_block_size(bufSize), Sharing::Dde);
        if (!block) finding("no memory for the image block");
        ImageContext *ctx = new (block.data()) ImageContext();
        ctx->io = faxtest::FaultHost::procs();
        ctx->file = host.open_file();
        ctx->bufSize = bufSize;
        ctx->bufPos = bufSize;
        ctx->tiff.width = width;
        ctx->tiff.compression = 3;
        ctx->tiff.fillOrder = (s[2] & 1) ? 2 : 1;
        ctx->tiff.photometric = (s[2] >> 1) & 1;
        for (uint32_t row = 0; row < kMostRows && !data_used_up(*ctx); ++row) {
            faxtest::GuardedBuffer out(row_bytes_of(width));
            if (decode_row(*ctx, out.data()) != RC_OK) finding("decode_row failed");
            if (!out.intact()) finding("decode_row wrote outside its row");
        }
    }
    if (fax_test_live_blocks() != blocksBefore || fax_test_open_locks() != 0) finding("blocks or locks left");
    return 0;
}
