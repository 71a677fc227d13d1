// What a page says about itself besides its pixels: its text tags and its
// Group 3 options, as libtiff reads them. info shows them; TIFF output
// carries the text tags over, with faxread as the Software.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

struct PageMetadata {
    bool read = false;                   // libtiff read the page's tags
    std::map<uint16_t, std::string> text;  // by tag number, the tags of text_tag_name only, each cut to kMostTagBytes
    std::map<uint16_t, size_t> cutFrom;    // the tags that were longer: their length in the file
    bool hasGroup3Options = false;
    uint32_t group3Options = 0;          // T4Options: bit 0 2-D coding, bit 2 fill bits before EOLs
};

// Pages may all point at one long string: each page's copy of a tag would
// multiply it (a 1 MB file became a 200 MB TIFF). Longer tags are cut to this.
constexpr size_t kMostTagBytes = 4096;

// The name of a text tag faxread shows and carries over ("ImageDescription",
// "DateTime", "PageName", "Software", "Make", "Model", "DocumentName",
// "Artist", "HostComputer"); null for any other tag.
const char *text_tag_name(uint16_t tag);

// libtiff's handle, as tiffio.h names it; only builds with libtiff use it.
typedef struct tiff TIFF;

// The page's metadata through a libtiff handle whose current directory is
// the page.
PageMetadata read_page_metadata(TIFF *tif);
// The text tags into the directory being written, Software replaced by
// "faxread VERSION".
void write_page_metadata(TIFF *tif, const PageMetadata &m);

// What a page's cut tags lose, one warning each: "its ImageDescription of
// 1,048,576 bytes is cut to its first 4,096".
std::vector<std::string> cut_tag_warnings(const PageMetadata &m);

// The Group 3 options in words: "2-D, fill bits", "1-D", ...
std::string group3_options_text(uint32_t options);
