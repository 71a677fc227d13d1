// Recognised text as a plain file: UTF-8, a form feed between pages.
#include "writers/writers.h"

void write_text_page(std::FILE *file, const std::string &shown, const std::string &text, bool first) {
    if (!first) write_or_fail(file, shown, "\f", 1);
    write_or_fail(file, shown, text.data(), text.size());
}
