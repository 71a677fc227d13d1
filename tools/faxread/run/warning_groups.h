// A file's warnings with the repeats gathered: the same warning on many
// pages ("a.fax: page 7: ...") becomes one line that counts them and names
// their ranges ("a.fax: pages 2-99999, 100001 (100,000 pages): ..."), so a
// chain of a hundred thousand empty pages says it once, on stderr and in
// the manifest alike. Lines keep the order in which each first came.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "io/spooled_list.h"

class WarningGroups {
public:
    void add(const std::string &warning);
    // Every line, in order, into list.
    void put_into(SpooledList &list) const;

private:
    struct Group {
        std::string before, after;  // around "page N" (after: the whole text where there is none)
        bool paged = false;
        uint64_t count = 0;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;  // pages from 1, first and last
    };
    std::string line_of(const Group &g) const;

    std::vector<Group> groups_;
    std::map<std::string, size_t> byKey_;  // before, a NUL, after: the group's place
    SpooledList unmatched_;  // warnings past the last group kept, as they came
};
