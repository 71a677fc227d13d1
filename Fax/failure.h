// Failures: the routine that detects one stores the message for the calling
// thread and returns its result (a status, or a null handle) in one
// expression. Nothing else writes the slot.
#pragma once

#include <stdint.h>

#include "Fax/Fax.h"
#include "Fax/platform/module.h"

namespace fax {

template <typename Result>
inline Result fail(uint32_t messageId, Result result) {
    set_last_error(messageId);
    return result;
}

// What an export that hands out a block gives when it fails.
constexpr FaxHandle kNoBlock = 0;

}  // namespace fax
