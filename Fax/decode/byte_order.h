// Between memory's big-endian order of bytes and the machine's, both ways,
// for the coded bits and the rows' words alike.
#pragma once

#include <stdint.h>

namespace fax {

template <typename Word>
inline Word swap_big_endian(Word v) {
    static_assert(sizeof v == 4 || sizeof v == 8, "a 32-bit or 64-bit word");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return v;
#else
    if constexpr (sizeof v == 8) return static_cast<Word>(__builtin_bswap64(static_cast<uint64_t>(v)));
    else return static_cast<Word>(__builtin_bswap32(static_cast<uint32_t>(v)));
#endif
}

}  // namespace fax
