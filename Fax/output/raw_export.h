// The current page's coded strips, undecoded.
#pragma once

#include <stdint.h>

#include "Fax/image_context.h"

namespace fax {

// A new unlocked block with the page's strips one after another, or 0.
FaxHandle export_strips(const ImageContext &ctx, uint32_t *byteCount);

}  // namespace fax
