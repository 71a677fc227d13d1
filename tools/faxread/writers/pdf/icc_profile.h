// The output intent's ICC profile, read from Debian's icc-profiles-free
// (sRGB.icc, sRGB IEC61966-2.1 by littleCMS) when faxread is built.
#pragma once

#include <cstddef>

extern const unsigned char kIccProfile[];
extern const size_t kIccProfileBytes;
