// The rows of a page the module decoded whose code words did not add up to
// the page's width, as the module reports them once the page is read
// through, in faxread's terms: rows from 1, top-down, as everywhere else.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "Fax/Fax.h"
#include "source/page.h"

struct PageDamage {
    std::vector<RowRange> rows;
    // The module kept no more ranges apart and joined the rest: a range may
    // then take in clean rows between damaged ones.
    bool joined = false;
};

PageDamage damage_of(const FaxPageDamage &report);
// "page 3: rows 224-413 did not decode cleanly", a line each range; page from 0.
std::vector<std::string> damage_lines(uint32_t page, const PageDamage &damage);
