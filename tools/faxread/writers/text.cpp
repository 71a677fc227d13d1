// Recognised text as a plain file: UTF-8, a form feed between pages.
#include "writers/writers.h"

void write_text(std::FILE *file, const std::string &shown, const std::vector<std::string> &pages) {
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i) write_or_fail(file, shown, "\f", 1);
        write_or_fail(file, shown, pages[i].data(), pages[i].size());
    }
}
