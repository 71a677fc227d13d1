// Where a page's strips lie in the host file.
#pragma once

#include <stdint.h>

#include "Fax/image_context.h"

namespace fax {

// Strips the page is addressed by: three planes of them when planar.
uint32_t strip_slots(const TiffHeader &tiff);

// Position in the host file of strip k of the current page. An index past
// the offsets present (or with no offsets block) gives what an index past
// the strips gives: strip 0's position.
uint32_t strip_position(uint32_t k, const ImageContext &ctx);

}  // namespace fax
