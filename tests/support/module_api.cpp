/*
 * Gives the tests one table of the fax module's entry points, plus counters for its global memory.
 * On Windows the table is filled from fax.dll, which is loaded and hooked on first use; elsewhere
 * it holds the directly linked functions and the counters come from the module's test hooks. The
 * Windows helpers reach the library through the_dll, so the hooks are in place before any entry
 * point is handed out. A missing library, hook or export aborts the run with a message on stderr.
 */
#include "tests/support/module_api.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>

#include "tests/support/win32_memory_hook.h"
#else
#include "Fax/platform/portable/test_hooks.h"
#endif

namespace {

#if defined(_WIN32)
HMODULE load_dll() {
    HMODULE dll = LoadLibraryA("fax.dll");
    if (!dll) {
        std::fprintf(stderr, "cannot load fax.dll (error %lu)\n", GetLastError());
        std::abort();
    }
    // The host's own frees and unlocks of handed-over blocks count too.
    if (!faxtest::hook_global_memory(dll) || !faxtest::hook_global_memory(GetModuleHandleA(nullptr))) {
        std::fprintf(stderr, "cannot count fax.dll's global memory\n");
        std::abort();
    }
    return dll;
}

// The static runs load_dll once, at the first call, and the handle is kept from then on.
HMODULE the_dll() {
    static HMODULE dll = load_dll();
    return dll;
}

// The type of the second argument picks the overload: a string looks the export up by name, an int
// by ordinal.
template <typename F>
void bind(F &slot, const char *name) {
    slot = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(the_dll(), name)));
    if (!slot) {
        std::fprintf(stderr, "fax.dll lacks %s\n", name);
        std::abort();
    }
}

template <typename F>
void bind(F &slot, int ordinal) {
    slot = reinterpret_cast<F>(fax_proc_by_ordinal(ordinal));
    if (!slot) {
        std::fprintf(stderr, "fax.dll lacks ordinal %d\n", ordinal);
        std::abort();
    }
}

// Half by name and half by ordinal, as hosts do both.
FaxModule bind_module() {
    // Starts with null slots; each bind either fills its slot or aborts, so no slot bound here is
    // null on return.
    FaxModule m{};
    bind(m.set_ext, 2);
    bind(m.init_image, "VXDLinit_image");
    bind(m.close_image, 4);
    bind(m.open, "VXDLopen");
    bind(m.close_keep, 6);
    bind(m.read_rows, 7);
    bind(m.set_row, "VXDLset_row");
    bind(m.build_dib_head, 9);
    bind(m.print, "VXDLprint");
    bind(m.render, 13);
    bind(m.error_string, "VXDLerror_string");
    bind(m.get_ver, 15);
    bind(m.img_name, "VXDLimg_name");
    bind(m.escape, 18);
    bind(m.set_page, "VXDLset_page");
    bind(m.get_page, 21);
    bind(m.verify_img, "VXDLverify_img");
    bind(m.get_raw_strip_data, 97);
    bind(m.get_tiff_header, "GetTiffHeader");
    bind(m.wep, 100);
    return m;
}
#else
// The values are matched by position, so their order must follow the field order of FaxModule. Two
// neighbours with the same signature could be swapped without a compile error.
FaxModule bind_module() {
    return FaxModule{VXDLset_ext,     VXDLinit_image, VXDLclose_image, VXDLopen,          VXDLclose_keep,
                     VXDLread_rows,   VXDLset_row,    VXDLbuildDIBhead, VXDLprint,        VXDLrender,
                     VXDLerror_string, VXDLget_ver,   VXDLimg_name,    VXDLescape,        VXDLset_page,
                     VXDLget_page,    VXDLverify_img, GetRawStripData, GetTiffHeader,     WEP};
}
#endif

}  // namespace

// Bound on the first call and shared by all later ones.
const FaxModule &fax_module() {
    static const FaxModule m = bind_module();
    return m;
}

// The text is read up to its terminating zero, so error_string has to leave one within the 256
// bytes.
std::string fax_last_message() {
    char text[256];
    fax_module().error_string(text, sizeof text);
    return text;
}

#if defined(_WIN32)
// GetProcAddress takes an ordinal in the low word of its name pointer, with the high word zero, so
// the ordinal must fit in 16 bits. The result is null when there is no such export.
void *fax_proc_by_ordinal(int ordinal) {
    return reinterpret_cast<void *>(GetProcAddress(the_dll(), MAKEINTRESOURCEA(ordinal)));
}

std::string fax_dll_path() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(the_dll(), path, sizeof path);
    // The length returned leaves out the terminating zero, so n is exactly the path's length.
    return std::string(path, n);
}

// Calling the_dll first loads and hooks the library, so a counter can be asked for before any
// module function has run.
uint32_t fax_live_blocks() { return the_dll() ? faxtest::hooked_live_blocks() : 0; }
uint32_t fax_open_locks() { return the_dll() ? faxtest::hooked_open_locks() : 0; }
uint32_t fax_allocations() { return the_dll() ? faxtest::hooked_allocations() : 0; }
// Loading comes before the request, so it reaches hooks that are already installed.
void fax_fail_allocation(uint32_t n) {
    if (the_dll()) faxtest::hooked_fail_allocation(n);
}
uint64_t fax_peak_bytes() { return the_dll() ? faxtest::hooked_peak_bytes() : 0; }
void fax_reset_peak_bytes() {
    if (the_dll()) faxtest::hooked_reset_peak_bytes();
}
#else
uint32_t fax_live_blocks() { return fax_test_live_blocks(); }
uint32_t fax_open_locks() { return fax_test_open_locks(); }
uint32_t fax_allocations() { return fax_test_allocations(); }
void fax_fail_allocation(uint32_t n) { fax_test_fail_allocation(n); }
uint64_t fax_peak_bytes() { return fax_test_peak_bytes(); }
void fax_reset_peak_bytes() { fax_test_reset_peak_bytes(); }
#endif
