/*
 * Carries a page's text tags from one TIFF directory to another by way of PageMetadata, and words
 * its cut tags and Group 3 options for messages. kTextTags decides what is read, so the maps
 * filled here hold only tags that text_tag_name can name. Reading limits each value's length, and
 * writing passes on what was kept except Software, which it sets itself.
 */
#include "source/page_metadata.h"

#include <cstring>

#include "io/thousands.h"
#include "io/utf8.h"
#include "io/version.h"

namespace {

struct TextTag {
    uint16_t tag;
    const char *name;
};

// In tag order, as a TIFF directory holds them.
constexpr TextTag kTextTags[] = {
    {269, "DocumentName"}, {270, "ImageDescription"}, {271, "Make"},   {272, "Model"},        {285, "PageName"},
    {305, "Software"},     {306, "DateTime"},         {315, "Artist"}, {316, "HostComputer"},
};

constexpr uint16_t kSoftware = 305;

constexpr uint32_t kTwoDimensional = 1, kFillBits = 4;

}  // namespace

const char *text_tag_name(uint16_t tag) {
    for (const TextTag &t : kTextTags)
        if (t.tag == tag) return t.name;
    return nullptr;
}

std::vector<std::string> cut_tag_warnings(const PageMetadata &m) {
    std::vector<std::string> out;
    // Each tag in cutFrom must also be in kTextTags and in text: a null name cannot be joined to a
    // string, and at throws for a missing tag.
    for (const auto &[tag, length] : m.cutFrom)
        out.push_back(std::string("its ") + text_tag_name(tag) + " of " + with_thousands(length) +
                      " bytes is cut to its first " + with_thousands(m.text.at(tag).size()));
    return out;
}

std::string group3_options_text(uint32_t options) {
    // The bits are tested separately, so 5 (1 + 4) gives "2-D, fill bits" and 0 gives "1-D".
    std::string text = options & kTwoDimensional ? "2-D" : "1-D";
    if (options & kFillBits) text += ", fill bits";
    if (options & 2) text += ", uncompressed mode";
    return text;
}

#include <tiffio.h>

PageMetadata read_page_metadata(TIFF *tif) {
    PageMetadata m;
    m.read = true;
    for (const TextTag &t : kTextTags) {
        const char *value = nullptr;
        // Absent tags get no entry, so an empty string in text means the tag was there but empty.
        if (TIFFGetField(tif, t.tag, &value) != 1 || !value) continue;
        size_t length = std::strlen(value);
        // A value of exactly 4,096 bytes is kept whole and gets no cutFrom entry, hence no
        // warning.
        if (length <= kMostTagBytes) {
            m.text[t.tag] = value;
        } else {
            // Whole characters only: half of one would be no text.
            m.text[t.tag] = utf8_prefix(std::string(value, length), kMostTagBytes);
            m.cutFrom[t.tag] = length;
        }
    }
    // The field exists only while the Group 3 codec is the page's.
    uint16_t compression = COMPRESSION_NONE;
    // libtiff stores through an unchecked variadic pointer, so each variable's width must match
    // its tag: 16 bits here, 32 for the options.
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    uint32_t options = 0;
    if (compression == COMPRESSION_CCITTFAX3 && TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &options) == 1) {
        m.hasGroup3Options = true;
        m.group3Options = options;
    }
    return m;
}

void write_page_metadata(TIFF *tif, const PageMetadata &m) {
    for (const auto &[tag, value] : m.text)
        if (tag != kSoftware) TIFFSetField(tif, tag, value.c_str());
    // Set after the loop and whether or not the source page had a Software tag; libtiff copies the
    // string, so a local will do.
    std::string software = std::string("faxread ") + faxread_version();
    TIFFSetField(tif, kSoftware, software.c_str());
}
