// The module's per-process and per-thread state: the last-error slot and
// the string table.
#pragma once

#include <stdint.h>

// On the definition of every function a caller outside the module reaches
// (the entry points, DllMain). A 32-bit Windows caller keeps the stack 4-byte
// aligned only: such a function aligns it to 16 bytes once, and the module,
// compiled to take that alignment as given (-mincoming-stack-boundary=4),
// spills vector registers without aligning it in every function again,
// which costs the decoder's loops a frame register of their seven.
#if defined(_WIN32) && defined(__i386__)
#define FAX_ENTRY_POINT __attribute__((force_align_arg_pointer))
#else
#define FAX_ENTRY_POINT
#endif

namespace fax {

// The calling thread's last failure, 0 while nothing has failed on it.
uint32_t last_error();
void set_last_error(uint32_t messageId);

// Copies string `id` into buffer: at most size - 1 characters and a
// terminating zero. Writes nothing when size is 0; an unknown id gives "".
void load_message(uint32_t id, char *buffer, uint32_t size);

}  // namespace fax
