/*
 * Turns an input's relative place, or -o's file, into the paths its outputs are written to.
 * output_base gives the name before page numbers, and plan_outputs makes of it either one output
 * or one per page. The remaining functions tell when two names mean one file, or when a name could
 * be taken for a page's. They work on the text alone, except names_a_stream, which asks the file
 * system.
 */
#include "run/output_names.h"

#include <filesystem>

#include "io/file_names.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

// A place under the folder in the folder's kind of separator; on Linux a
// backslash is part of a name.
std::string with_separator(std::string name, char separator) {
#if defined(_WIN32)
    for (char &c : name)
        if (c == '/' || c == '\\') c = separator;
#else
    (void)separator;
#endif
    return name;
}

// Joins as the user wrote the folder: with its own kind of separator.
std::string join(const std::string &folder, const std::string &name) {
    if (folder.empty()) return name;
    char last = folder.back();
    if (last == '/' || last == '\\') return folder + with_separator(name, last);
    // "a/b" holds only slashes and is joined with one; a folder with neither kind, or with both,
    // gets the platform's own.
    bool slashes = folder.find('/') != std::string::npos && folder.find('\\') == std::string::npos;
    char separator = slashes ? '/' : static_cast<char>(fs::path::preferred_separator);
    return folder + separator + with_separator(name, separator);
}

// Only the last extension goes: "x/a.b.fax" with ".png" becomes "x/a.b.png". The extension must
// bring its own dot, as none is added here.
std::string with_extension(const std::string &relative, const char *extension) {
    fs::path p = path_of(relative);
    return name_of(p.parent_path() / path_of(name_of(p.stem()) + extension));
}

// page counts from 0, the name from 1: page 4 of 12 for "out/a.png" gives "out/a-p05.png". The
// width comes from the file's page count, not from the pages asked for, so a page has the same
// name in any selection.
std::string page_name(const std::string &base, uint32_t page, uint32_t pageCount) {
    std::string ext = name_of(path_of(base).extension());
    std::string number = std::to_string(page + 1);
    size_t width = std::to_string(pageCount).size();
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    return base.substr(0, base.size() - ext.size()) + "-p" + number + ext;
}

}  // namespace

bool shaped_like_a_page(const std::string &path) {
    std::string ext = name_of(path_of(path).extension());
    std::string stem = path.substr(0, path.size() - ext.size());
    // The last "-p" counts, and only digits may follow it: "a-p12.png" passes, "a-p.png" and
    // "a-p1x.png" do not. A "-p" in a folder's name fails too, because the separator after it is
    // no digit.
    size_t mark = stem.rfind("-p");
    if (mark == std::string::npos || mark + 2 == stem.size()) return false;
    return stem.find_first_not_of("0123456789", mark + 2) == std::string::npos;
}

std::string output_identity(const std::string &path) {
#if defined(_WIN32)
    std::wstring wide = path_of(path).native();
    for (wchar_t &c : wide)
        if (c == L'/') c = L'\\';
    if (!wide.empty()) CharUpperBuffW(&wide[0], DWORD(wide.size()));
    return name_of(std::filesystem::path(wide));
#else
    return path;
#endif
}

bool names_a_stream(const std::string &path) {
    if (path == "-") return true;
    std::error_code error;
    // status follows links, so a link to a FIFO is a stream. A path with nothing there is not one,
    // and an error gives false rather than an exception.
    switch (fs::status(path_of(path), error).type()) {
    case fs::file_type::fifo:
    case fs::file_type::character:
    case fs::file_type::block:
    case fs::file_type::socket: return true;
    default: return false;
    }
}

std::string output_base(const OutputTarget &t, const Input &in) {
    if (!t.file.empty()) return t.file;
    return join(t.folder, with_extension(in.relative, format_extension(t.format)));
}

std::vector<PlannedOutput> plan_outputs(const std::string &base, Format f, uint32_t pageCount,
                                        const std::vector<uint32_t> &pages, bool named) {
    // Pages {2} of 12 in a one-page format become "-p03" under a folder, but keep the exact name
    // when named is set. A stream takes all its pages in one output whatever the format.
    if (format_holds_many_pages(f) || pageCount <= 1 || names_a_stream(base) || (named && pages.size() == 1))
        return {PlannedOutput{base, pages}};
    std::vector<PlannedOutput> outputs;
    for (uint32_t p : pages) outputs.push_back(PlannedOutput{page_name(base, p, pageCount), {p}});
    return outputs;
}
