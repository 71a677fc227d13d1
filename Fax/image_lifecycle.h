// An image's life: made for a host's file, moved from page to page, its
// file given up and taken back, ended.
#pragma once

#include <stdint.h>

#include "Fax/Fax.h"
#include "Fax/image_context.h"

namespace fax {

struct ImageSource {
    FaxValue fileSpec;
    FaxValue file;  // open; the image owns it from now on, and closes it on failure
    uint32_t baseOffset;
    const IoProcs *io;
};

// A new image at page 0, its file at the first strip; its handle goes to
// *handleOut (0 there when the failure came after the parse of page 0).
int32_t create_image(const ImageSource &source, FaxHandle *handleOut);
int32_t change_page(ImageContext &ctx, int32_t page);
// Opens the file again if it was given up, and goes to the page's first strip.
int32_t retake_file(ImageContext &ctx);
void give_up_file(ImageContext &ctx);
// Everything the image owns but its own block, which the caller frees unlocked.
void release_image_state(ImageContext &ctx);

}  // namespace fax
