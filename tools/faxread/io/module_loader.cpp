/*
 * Gives callers one table of function pointers into the module, filled on first use. On Windows
 * load() opens the DLL and looks up each name; elsewhere the table is built from linked functions
 * and cannot fail. fax_api() keeps that single result, good or bad, so a failed load is not tried
 * again.
 */
#include "io/module_loader.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

#if defined(_WIN32)
struct Loaded {
    FaxApi api{};
    std::string error;
    bool ok = false;
};

template <typename F>
bool bind(HMODULE dll, F &slot, const char *name, std::string &error) {
    slot = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(dll, name)));
    if (!slot) error = std::string("fax.dll lacks the entry point ") + name;
    return slot != nullptr;
}

Loaded load() {
    Loaded l;
    HMODULE dll = LoadLibraryA("fax.dll");
    if (!dll) {
        l.error = "cannot load fax.dll (error " + std::to_string(GetLastError()) + ")";
        return l;
    }
    FaxApi &a = l.api;
    // The chain stops at the first name not found, so error names that one, the slots after it
    // stay null, and fax_api() gives out no table.
    l.ok = bind(dll, a.verify_img, "VXDLverify_img", l.error) &&
           bind(dll, a.init_image, "VXDLinit_image", l.error) &&
           bind(dll, a.close_image, "VXDLclose_image", l.error) &&
           bind(dll, a.set_page, "VXDLset_page", l.error) &&
           bind(dll, a.set_row, "VXDLset_row", l.error) &&
           bind(dll, a.read_rows, "VXDLread_rows", l.error) &&
           bind(dll, a.build_dib_head, "VXDLbuildDIBhead", l.error) &&
           bind(dll, a.error_string, "VXDLerror_string", l.error) &&
           bind(dll, a.get_ver, "VXDLget_ver", l.error) &&
           bind(dll, a.get_tiff_header, "GetTiffHeader", l.error) &&
           bind(dll, a.get_raw_strip_data, "GetRawStripData", l.error);
    a.page_damage = fax_page_damage;
    return l;
}
#else
struct Loaded {
    // Filled by position, so the order must follow FaxApi's members.
    FaxApi api{VXDLverify_img, VXDLinit_image,   VXDLclose_image,  VXDLset_page,
               VXDLset_row,    VXDLread_rows,    VXDLbuildDIBhead, VXDLerror_string,
               VXDLget_ver,    GetTiffHeader,    GetRawStripData,  fax_page_damage};
    std::string error;
    bool ok = true;
};

Loaded load() { return Loaded{}; }
#endif

}  // namespace

const FaxApi *fax_api(std::string *why) {
    static const Loaded loaded = load();
    if (!loaded.ok && why) *why = loaded.error;
    return loaded.ok ? &loaded.api : nullptr;
}

std::string fax_message(const FaxApi &api) {
    // Zeroed first, so the text is empty if error_string writes nothing.
    char text[256] = {};
    api.error_string(text, sizeof text);
    return text;
}
