// faxread's own version: the project's. The module has its own version text.
#pragma once

#if !defined(FAXREAD_VERSION)
#error "the build defines FAXREAD_VERSION"
#endif

inline const char *faxread_version() { return FAXREAD_VERSION; }
