// Rows to the host, strip by strip, and moving to any row of a page.
#pragma once

#include <stdint.h>

#include "Fax/image_context.h"

namespace fax {

// Decodes rowCount rows into the host's buffer, from its last slot backwards.
int32_t deliver_rows(ImageContext &ctx, uint8_t *rows, uint32_t rowCount, uint32_t rowBytes, uint32_t byteOffset,
                     ProgressInfo *progress);
int32_t seek_row(ImageContext &ctx, uint32_t row);

}  // namespace fax
