/* A host reaches <Fax/Fax.h> through fax::fax, and no other header of the
   module's source tree. */
#include <Fax/Fax.h>

#if __has_include(<Fax/platform/memory.h>) || __has_include(<Fax/image_context.h>) || \
    __has_include(<tests/support/memory_host.h>) || __has_include(<tools/faxread/cli.h>)
#error "the module's internal headers are on the host's include path"
#endif

typedef int fax_host_sees_the_interface_only;
