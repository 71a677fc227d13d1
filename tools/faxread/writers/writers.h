// Image writers. Each writes to the given path and throws FaxError on failure.
#pragma once

#include <string>
#include <vector>

#include "page_reader.h"

enum class Format { Png, Pbm, Bmp, Tiff, Pdf };

// Null-free: "PNG", "PBM", "BMP", "TIFF", "PDF".
const char *format_name(Format f);
const char *format_extension(Format f);
// From a name or an extension without the dot ("tif" too); false when unknown.
bool format_from_name(std::string name, Format *f);
bool format_holds_many_pages(Format f);
// Empty when the build can write the format, else what to tell the user.
std::string format_unavailable_reason(Format f);

void write_pbm(const std::string &path, const PageImage &page);
void write_bmp(const std::string &path, const PageImage &page);
void write_png(const std::string &path, const PageImage &page);
void write_tiff(const std::string &path, const std::vector<PageImage> &pages);
void write_pdf(const std::string &path, const std::vector<PageImage> &pages);

// Writes pages in the format: several only for a multi-page format.
void write_pages(Format f, const std::string &path, const std::vector<PageImage> &pages);

// The pixels of row y, top-down, one bit per pixel, first pixel high; bits
// past the width are 0. invert: a 1 bit is black.
std::vector<uint8_t> packed_row(const PageImage &page, uint32_t y, bool invert);
