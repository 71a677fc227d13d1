#include "run/inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>

#include "io/errors.h"
#include "io/file_names.h"
#include "io/temp_files.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <shlwapi.h>
#else
#include <fnmatch.h>
#endif

namespace fs = std::filesystem;

namespace {

// A listed path's place under the output folder: as listed, without what
// would climb out of it (a root, a drive, leading ".." parts), as tar does.
std::string place_under_folder(const std::string &listed) {
    fs::path p = path_of(listed).lexically_normal().relative_path();
    fs::path kept;
    bool leading = true;
    for (const fs::path &part : p) {
        leading = leading && (part == ".." || part == ".");
        if (!leading && !part.empty() && part != ".") kept /= part;
    }
    return name_of(kept);
}

bool is_folder(const fs::directory_entry &e, const std::string &folder) {
    std::error_code error;
    return !folder.empty() && e.is_directory(error) && fs::equivalent(e.path(), path_of(folder), error);
}

// The folder as typed, then the file's place in it, with one separator:
// the typed one (Windows takes both, and its own walk adds backslashes).
std::string shown_in_tree(const std::string &root, std::string relative) {
#if defined(_WIN32)
    bool slashes = root.find('/') != std::string::npos && root.find('\\') == std::string::npos;
    char separator = slashes ? '/' : '\\';
    for (char &c : relative)
        if (c == '/' || c == '\\') c = separator;
#else
    char separator = '/';
#endif
    bool ends = !root.empty() && (root.back() == '/' || root.back() == '\\');
    return root + (ends ? "" : std::string(1, separator)) + relative;
}

Input found_in_tree(const fs::path &path, const std::string &root) {
    Input in;
    in.relative = name_of(path.lexically_relative(path_of(root)));
    in.path = shown_in_tree(root, in.relative);
    in.shown = in.path;
    in.fromTree = true;
    return in;
}

// Links to folders are left, and named, unless followed; followed, a
// folder already walked (a link back up the tree) is not walked again.
bool enters_folder(const fs::directory_entry &e, const InputOptions &o, std::set<fs::path> &walked,
                   std::vector<Input> &found, const std::string &root) {
    std::error_code error;
    if (!e.is_directory(error)) return false;
    if (e.is_symlink(error) && !o.follow) {
        Input in = found_in_tree(e.path(), root);
        in.skipped = "a link to a folder, not walked (--follow walks it)";
        found.push_back(in);
        return false;
    }
    fs::path real = fs::canonical(e.path(), error);
    return !error && walked.insert(real).second;
}

std::vector<Input> walk(const std::string &root, const InputOptions &o) {
    std::vector<Input> found;
    std::error_code error;
    std::set<fs::path> walked = {fs::canonical(path_of(root), error)};
    auto options = fs::directory_options::skip_permission_denied;
    if (o.follow) options |= fs::directory_options::follow_directory_symlink;
    fs::recursive_directory_iterator it(path_of(root), options, error), end;
    for (; !error && it != end; it.increment(error)) {
        const fs::directory_entry &e = *it;
        std::error_code typeError;
        if (e.is_directory(typeError)) {
            if (is_folder(e, o.outputFolder) || !enters_folder(e, o, walked, found, root)) it.disable_recursion_pending();
            continue;
        }
        if (!e.is_regular_file(typeError)) continue;
        std::string name = name_of(e.path().filename());
        if (!o.glob.empty() && !name_matches(o.glob, name, o.globIgnoresCase)) continue;
        found.push_back(found_in_tree(e.path(), root));
    }
    if (error) throw FaxError(root + ": cannot read the folder: " + error.message());
    std::sort(found.begin(), found.end(), [](const Input &a, const Input &b) { return a.relative < b.relative; });
    return found;
}

Input named(const std::string &word) {
    Input in;
    in.path = word;
    in.shown = word == "-" ? "standard input" : word;
    in.relative = word == "-" ? "stdin" : name_of(path_of(word).filename());
    return in;
}

std::vector<std::string> read_list(const std::string &list, bool nul) {
    std::string text;
    if (list == "-") {
#if defined(_WIN32)
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(path_of(list), std::ios::binary);
        if (!in) throw FaxError(list + ": cannot read the list: " + std::strerror(errno));
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> names;
    char end = nul ? '\0' : '\n';
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = text.find(end, start);
        if (stop == std::string::npos) stop = text.size();
        std::string name = text.substr(start, stop - start);
        if (!nul && !name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) names.push_back(name);
        start = stop + 1;
    }
    return names;
}

void add_word(const std::string &word, const InputOptions &o, std::vector<Input> &inputs) {
    std::error_code error;
    if (word != "-" && fs::is_directory(path_of(word), error)) {
        std::vector<Input> tree = walk(word, o);
        inputs.insert(inputs.end(), tree.begin(), tree.end());
    } else {
        inputs.push_back(named(word));
    }
}

}  // namespace

std::vector<Input> gather_inputs(const InputOptions &o) {
    std::vector<Input> inputs;
    for (const std::string &word : o.operands) add_word(word, o, inputs);
    if (o.filesFrom.empty()) return inputs;
    for (const std::string &listed : read_list(o.filesFrom, o.nulSeparated)) {
        std::error_code error;
        if (fs::is_directory(path_of(listed), error)) {
            for (Input in : walk(listed, o)) {
                in.relative = name_of(path_of(place_under_folder(listed)) / path_of(in.relative));
                inputs.push_back(in);
            }
            continue;
        }
        Input in = named(listed);
        in.relative = place_under_folder(listed);
        in.fromTree = true;
        inputs.push_back(in);
    }
    return inputs;
}

bool name_matches(const std::string &pattern, const std::string &name, bool ignoreCase) {
#if defined(_WIN32)
    (void)ignoreCase;  // Windows' own matching takes no case
    return PathMatchSpecA(name.c_str(), pattern.c_str()) != FALSE;
#else
    return fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD | (ignoreCase ? FNM_CASEFOLD : 0)) == 0;
#endif
}

StdinCopy::StdinCopy() : path_(system_temp_name("stdin")) {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::FILE *out = create_temp_file(path_);
    if (!out) throw FaxError("standard input: cannot make a copy to read: " + std::string(std::strerror(errno)));
    char buffer[1 << 16];
    bool ok = true;
    for (size_t n; ok && (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) ok = std::fwrite(buffer, 1, n, out) == n;
    ok = ok && !std::ferror(stdin);
    if (std::fclose(out) != 0) ok = false;
    if (!ok) {
        remove_temp_file(path_);
        throw FaxError("standard input: cannot make a copy to read");
    }
}

StdinCopy::~StdinCopy() { remove_temp_file(path_); }
