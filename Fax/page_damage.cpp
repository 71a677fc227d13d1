// The damage report of the current page (Fax.h): exported by libfax.so;
// for Windows programs a static library beside fax.dll, which reads the
// report the DLL keeps in the image's block (the same sources, the same
// layout), since the DLL keeps exactly its twenty exports.
#include "Fax/Fax.h"
#include "Fax/image_context.h"
#include "Fax/platform/module.h"

extern "C" FAX_ENTRY_POINT int32_t fax_page_damage(FaxHandle image, FaxPageDamage *report) {
    fax::LockedImage locked(image);
    if (!locked || !report) return RC_BAD_HANDLE;
    *report = locked->damage;
    return RC_OK;
}
