// The trace hook: entry points report their calls to it; it does nothing.
#pragma once

#include <stdint.h>

namespace fax {

inline void trace(int32_t /*level*/, const char * /*format*/, ...) {}

// The source path each trace format's first "%s" takes.
constexpr const char kTracePath[] = "Fax/Fax";

// A row about to be decoded, with the rows left after it and the next code
// bits. The first is the hook's raw form: the count's address where a
// format would stand.
inline void trace_row(const uint32_t &rowsLeft, uint32_t codeBits) {
    trace(32, reinterpret_cast<const char *>(&rowsLeft), nullptr);
    trace(4, "\t%sRows = %d, lCodes = %lx", kTracePath, rowsLeft, codeBits);
}

}  // namespace fax
