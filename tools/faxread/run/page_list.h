// Which pages to take: "--pages 1,3-5", "--page N" or every page.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// Numbers from 1 to the largest the option takes (pages, workers); false
// when the text is not one.
bool parse_count(const std::string &text, long largest, long *value);

class PageList {
public:
    // "1,3-5,9" (from 1); false with the reason when the text is not a list.
    bool parse(const std::string &text, std::string *error);
    bool all() const { return ranges_.empty(); }
    // The pages (from 0) of a file of pageCount pages, in the order asked,
    // each once; FaxError-worthy text in missing when one is not there.
    std::vector<uint32_t> resolve(uint32_t pageCount, std::string *missing) const;

private:
    struct Range {
        uint32_t first, last;  // from 1, inclusive
    };
    std::vector<Range> ranges_;
};
