// The module's entry points as faxread reaches them: linked on Linux,
// loaded from fax.dll by name on Windows, as the toolkit does. The damage
// report is no entry point of fax.dll: on Windows it is linked in (the
// static fax::damage, which reads what fax.dll of the same build keeps).
#pragma once

#include <string>

#include "Fax/Fax.h"

struct FaxApi {
    decltype(&VXDLverify_img) verify_img;
    decltype(&VXDLinit_image) init_image;
    decltype(&VXDLclose_image) close_image;
    decltype(&VXDLset_page) set_page;
    decltype(&VXDLset_row) set_row;
    decltype(&VXDLread_rows) read_rows;
    decltype(&VXDLbuildDIBhead) build_dib_head;
    decltype(&VXDLerror_string) error_string;
    decltype(&VXDLget_ver) get_ver;
    decltype(&GetTiffHeader) get_tiff_header;
    decltype(&GetRawStripData) get_raw_strip_data;
    decltype(&fax_page_damage) page_damage;
};

// Loads the module once. Null when it cannot, with the reason in why.
const FaxApi *fax_api(std::string *why);

// The module's text for the calling thread's last failure.
std::string fax_message(const FaxApi &api);
