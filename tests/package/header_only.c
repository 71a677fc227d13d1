/* Fax/Fax.h on its own, as a host's C or C++ compiler takes it. */
#include <Fax/Fax.h>

int fax_header_is_usable(void);

int fax_header_is_usable(void) {
    FaxProgressProc progress = 0;
    FaxSeekProc seek = 0;
    (void)progress;
    (void)seek;
    return (int)(sizeof(ImageInfo) + sizeof(TiffHeader) + sizeof(IoProcs) + sizeof(ProgressInfo)) + RC_OK;
}
