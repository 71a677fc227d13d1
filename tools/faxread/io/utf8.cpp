/*
 * Checks, decodes and cuts UTF-8 by its lead and continuation bytes. The decoder checks nothing
 * itself: its n must be a nonzero length from utf8_sequence.
 */
#include "io/utf8.h"

size_t utf8_sequence(const std::string &s, size_t i) {
    // Past the end reads as 0, which is no continuation byte, so a sequence cut short gives 0.
    auto byte = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    auto continuation = [&](size_t k) { return (byte(k) & 0xC0) == 0x80; };
    unsigned c = byte(i);
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return continuation(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // After E0, a second byte below A0 would be overlong; after ED, one above 9F would be a
        // surrogate.
        unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return byte(i + 1) >= lo && byte(i + 1) <= hi && continuation(i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return byte(i + 1) >= lo && byte(i + 1) <= hi && continuation(i + 2) && continuation(i + 3) ? 4 : 0;
    }
    return 0;
}

uint32_t utf8_code_point(const std::string &s, size_t i, size_t n) {
    static const unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t cp = static_cast<unsigned char>(s[i]) & kLeadBits[n];
    // E2 82 AC: 0x02, then 0x82, then 0x20AC.
    for (size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

std::string utf8_prefix(const std::string &s, size_t limit) {
    if (s.size() <= limit) return s;
    // s[end] is the first byte dropped: while it continues a character, that character must go
    // whole.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}
