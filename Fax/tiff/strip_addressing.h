// Where a page's strips lie in the host file.
#pragma once

#include <stdint.h>

#include "Fax/image_context.h"

namespace fax {

// Positions in the host file of the current page's strips, the offsets
// block locked once for the object's life: a call's strip switches cost a
// lookup each.
class StripPositions {
public:
    explicit StripPositions(const ImageContext &ctx);
    // Strip k's position. An index past the offsets present (or with no
    // offsets block) gives what an index past the strips gives: strip 0's.
    uint32_t at(uint32_t k) const;

private:
    uint32_t base_;
    uint32_t first_;
    uint32_t slots_;
    LockedBlock<uint32_t> offsets_;
    uint32_t present_;
};

// Position in the host file of strip k of the current page, as above.
uint32_t strip_position(uint32_t k, const ImageContext &ctx);

}  // namespace fax
