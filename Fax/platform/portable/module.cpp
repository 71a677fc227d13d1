/*
 * Keeps the last error in a thread-local variable and answers message lookups from a table
 * compiled in from the string list.
 */
#include <cstring>

#include "Fax/platform/module.h"

namespace fax {

namespace {

struct Text {
    uint32_t id;
    const char *text;
};

constexpr Text kStrings[] = {
#define FAX_STRING(id, name, text) {id, text},
#include "Fax/resources/strings.inc"
#undef FAX_STRING
};

thread_local uint32_t tLastError = 0;

}  // namespace

uint32_t last_error() { return tLastError; }
void set_last_error(uint32_t messageId) { tLastError = messageId; }

void load_message(uint32_t id, char *buffer, uint32_t size) {
    if (size == 0) return;
    const char *text = "";
    // The search runs to the end, so the last entry wins if an id is repeated.
    for (const Text &s : kStrings)
        if (s.id == id) text = s.text;
    size_t n = std::strlen(text);
    // With size 4, "Error" is cut to "Err".
    if (n > size - 1) n = size - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

}  // namespace fax
