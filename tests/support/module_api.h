// The module as a host reaches it: fax.dll through the Windows loader (some
// entry points by name, some by ordinal), libfax.so by linking.
#pragma once

#include <stdint.h>

#include <string>

#include "Fax/Fax.h"

struct FaxModule {
    decltype(&VXDLset_ext) set_ext;
    decltype(&VXDLinit_image) init_image;
    decltype(&VXDLclose_image) close_image;
    decltype(&VXDLopen) open;
    decltype(&VXDLclose_keep) close_keep;
    decltype(&VXDLread_rows) read_rows;
    decltype(&VXDLset_row) set_row;
    decltype(&VXDLbuildDIBhead) build_dib_head;
    decltype(&VXDLprint) print;
    decltype(&VXDLrender) render;
    decltype(&VXDLerror_string) error_string;
    decltype(&VXDLget_ver) get_ver;
    decltype(&VXDLimg_name) img_name;
    decltype(&VXDLescape) escape;
    decltype(&VXDLset_page) set_page;
    decltype(&VXDLget_page) get_page;
    decltype(&VXDLverify_img) verify_img;
    decltype(&GetRawStripData) get_raw_strip_data;
    decltype(&GetTiffHeader) get_tiff_header;
    decltype(&WEP) wep;
};

// Loads the module once; aborts the test program when it cannot.
const FaxModule &fax_module();

// The text VXDLerror_string gives now on this thread.
std::string fax_last_message();

#if defined(_WIN32)
// What the DLL exports under an ordinal, or null.
void *fax_proc_by_ordinal(int ordinal);
// The loaded DLL's path.
std::string fax_dll_path();
#endif

// The module's global memory, counted: by the portable layer's test hooks
// on Linux, by wrappers in fax.dll's import table on Windows. Blocks handed
// to the host count until the host frees them.
uint32_t fax_live_blocks();
uint32_t fax_open_locks();
uint32_t fax_allocations();
// The n-th allocation from now fails; 0 turns this off.
void fax_fail_allocation(uint32_t n);
// The most bytes alive at once since the last reset.
uint64_t fax_peak_bytes();
void fax_reset_peak_bytes();
