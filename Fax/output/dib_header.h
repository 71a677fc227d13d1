// The DIB header that describes the current page to the host.
#pragma once

#include <stdint.h>

#include "Fax/Fax.h"

namespace fax {

// Fills the host's ImageInfo and hands it a new, locked block with the
// page's BITMAPINFOHEADER and colour table.
int32_t build_dib_header(const TiffHeader &tiff, ImageInfo *info);

}  // namespace fax
