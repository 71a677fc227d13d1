// Failures: the routine that detects one stores the message for the calling
// thread and returns the status in one expression.
#pragma once

#include <stdint.h>

#include "Fax/platform/module.h"

namespace fax {

inline int32_t fail(uint32_t messageId, int32_t status) {
    set_last_error(messageId);
    return status;
}

}  // namespace fax
