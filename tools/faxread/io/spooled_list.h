// A list of short texts kept in a text spool, in order: what a file's
// conversion has to report for each of its pages (a warning, an output)
// may be a hundred thousand items, which only their count and the spool's
// bounded memory should cost.
#pragma once

#include <stddef.h>

#include <functional>
#include <string>

#include "io/text_spool.h"

class SpooledList {
public:
    // An item holds no zero byte.
    void add(const std::string &item);
    bool empty() const { return count_ == 0; }
    // Every item, in the order added.
    void for_each(const std::function<void(const std::string &)> &take) const;

private:
    TextSpool spool_;
    size_t count_ = 0;
};
