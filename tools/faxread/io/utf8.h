// UTF-8 as faxread takes text: strictly (no overlong forms, no surrogates,
// nothing past U+10FFFF, none of which XML or JSON can carry), and cut only
// between characters.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// The length of the valid UTF-8 sequence at s[i], 0 when there is none.
size_t utf8_sequence(const std::string &s, size_t i);
// The code point of the valid n-byte sequence at s[i].
uint32_t utf8_code_point(const std::string &s, size_t i, size_t n);
// The first bytes of s, at most limit, ending between characters.
std::string utf8_prefix(const std::string &s, size_t limit);
