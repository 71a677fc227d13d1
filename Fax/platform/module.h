// The module's per-process and per-thread state: the last-error slot and
// the string table.
#pragma once

#include <stdint.h>

namespace fax {

// The calling thread's last failure, 0 while nothing has failed on it.
uint32_t last_error();
void set_last_error(uint32_t messageId);

// Copies string `id` into buffer: at most size - 1 characters and a
// terminating zero. Writes nothing when size is 0; an unknown id gives "".
void load_message(uint32_t id, char *buffer, uint32_t size);

}  // namespace fax
