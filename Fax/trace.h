// The trace hook: entry points report their calls to it; it does nothing.
#pragma once

#include <stdint.h>

namespace fax {

inline void trace(int32_t /*level*/, const char * /*format*/, ...) {}

// The source path each trace format's first "%s" takes.
constexpr const char kTracePath[] = "Fax/Fax";

}  // namespace fax
