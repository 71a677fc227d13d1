/*
 * Ends each item with a zero byte in the spool and splits the stream at those bytes on the way
 * back.
 */
#include "io/spooled_list.h"

void SpooledList::add(const std::string &item) {
    spool_.add(item + '\0');
    ++count_;
}

void SpooledList::for_each(const std::function<void(const std::string &)> &take) const {
    // Kept across chunks, since one may end inside an item.
    std::string item;
    spool_.for_each_chunk([&](const char *bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (bytes[i]) {
                item += bytes[i];
                continue;
            }
            take(item);
            item.clear();
        }
    });
}
