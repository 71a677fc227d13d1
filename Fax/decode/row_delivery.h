// Rows to the host, strip by strip, and moving to any row of a page.
#pragma once

#include <stdint.h>

#include "Fax/image_context.h"

namespace fax {

// A scratch row holds the decoded row and what a host may copy from it.
uint32_t scratch_row_size(const TiffHeader &tiff);

int32_t read_row(ImageContext &ctx, uint8_t *slot, const ScratchBlock &scratch, uint32_t scratchSize,
                 uint32_t byteOffset, uint32_t rowBytes);
int32_t seek_row(ImageContext &ctx, uint32_t row);

}  // namespace fax
