// Counts as people read them in messages: 100,000 pages, 93,119 bytes.
#pragma once

#include <stdint.h>

#include <string>

inline std::string with_thousands(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}
