#include "run/inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <iterator>
#include <set>
#include <climits>

#include "io/errors.h"
#include "io/file_names.h"
#include "io/record_fields.h"
#include "io/temp_files.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <shlwapi.h>
#include <windows.h>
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

bool is_folder(const fs::path &entry, const std::string &folder) {
    std::error_code error;
    return !folder.empty() && fs::equivalent(entry, path_of(folder), error);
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

// An entry's path below the folder walked. The walk builds each entry's
// path on the folder's, so the folder's is its start where the lexical
// rule refuses (Windows' library takes the drive of a \\?\Z:\ path
// for a second root).
std::string relative_in_tree(const fs::path &entry, const fs::path &root) {
    fs::path relative = entry.lexically_relative(root);
    if (!relative.empty()) return name_of(relative);
    std::string whole = name_of(entry), start = name_of(root);
    if (whole.compare(0, start.size(), start) != 0) return whole;
    size_t from = start.size();
    while (from < whole.size() && (whole[from] == '/' || whole[from] == char(fs::path::preferred_separator))) ++from;
    return whole.substr(from);
}

Input found_in_tree(const fs::path &entry, const std::string &root) {
    Input in;
    in.relative = relative_in_tree(entry, path_of(root));
    in.path = shown_in_tree(root, in.relative);
    in.shown = in.path;
    in.fromTree = true;
    return in;
}

// An entry of a tree that cannot be read or walked: it fails with its cause.
Input unreadable(const fs::path &entry, const fs::path &root, const std::string &cause) {
    Input in;
    in.path = name_of(entry);
    in.shown = in.path;
    in.relative = relative_in_tree(entry, root);
    in.fromTree = true;
    in.unreadable = cause;
    return in;
}

// An entry of a folder, with what decides its place: a folder's name sorts
// as if its separator followed, so that the folders walked one at a time,
// each's entries sorted, give the tree's paths in the order of a sort of
// them whole ("a-b" before "a/c").
struct FolderEntry {
    enum class Kind { File, LinkLeft, Folder };
    std::string key;
    fs::path path;
    Kind kind;
};

// The separator of the tree's relative paths, which the whole sort compared.
const char kSeparator = char(fs::path::preferred_separator);

enum class EntryType { File, Folder, LinkToFolder, Other };

#if defined(_WIN32)
// The folder as Windows' own calls take it past 260 characters: whole,
// with the \\?\ prefix, to which every name is literal.
std::wstring long_form(const fs::path &folder) {
    std::wstring p = folder.native();
    if (p.rfind(L"\\\\?\\", 0) != 0) {
        std::error_code error;
        p = fs::absolute(folder, error).lexically_normal().make_preferred().native();
        p = p.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + p.substr(2) : L"\\\\?\\" + p;
    }
    if (p.back() != L'\\') p += L'\\';
    return p;
}

// Windows' C++ library reads a folder through the C library's calls, which
// take no path past 260 characters: a deeper folder of an archive could not
// be read. Windows' own calls read it.
void for_each_in_folder(const fs::path &folder, std::error_code &error,
                        const std::function<void(const fs::path &, EntryType)> &take) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileExW((long_form(folder) + L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD cause = GetLastError();
        if (cause != ERROR_FILE_NOT_FOUND) error = std::error_code(int(cause), std::system_category());
        return;
    }
    for (;;) {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            fs::path entry = folder / fs::path(name);
            DWORD a = found.dwFileAttributes;
            std::error_code typeError;
            if (a & FILE_ATTRIBUTE_REPARSE_POINT)
                take(entry, fs::is_directory(entry, typeError) ? EntryType::LinkToFolder : EntryType::Other);
            else take(entry, a & FILE_ATTRIBUTE_DIRECTORY ? EntryType::Folder : EntryType::File);
        }
        if (!FindNextFileW(h, &found)) {
            DWORD cause = GetLastError();
            if (cause != ERROR_NO_MORE_FILES) error = std::error_code(int(cause), std::system_category());
            break;
        }
    }
    FindClose(h);
}
#else
void for_each_in_folder(const fs::path &folder, std::error_code &error,
                        const std::function<void(const fs::path &, EntryType)> &take) {
    fs::directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
        const fs::directory_entry &e = *it;
        std::error_code typeError;
        if (e.is_directory(typeError)) take(e.path(), e.is_symlink(typeError) ? EntryType::LinkToFolder : EntryType::Folder);
        else take(e.path(), e.is_regular_file(typeError) ? EntryType::File : EntryType::Other);
    }
}
#endif

// The entries that are inputs or walked; the rest stay out. Error: why the
// folder could not be read, or read to its end.
std::vector<FolderEntry> entries_of(const fs::path &folder, const InputOptions &o, std::error_code &error) {
    std::vector<FolderEntry> entries;
    for_each_in_folder(folder, error, [&](const fs::path &path, EntryType type) {
        std::string name = name_of(path.filename());
        if (type == EntryType::LinkToFolder && !o.follow) entries.push_back({name, path, FolderEntry::Kind::LinkLeft});
        else if (type == EntryType::LinkToFolder || type == EntryType::Folder) {
            if (!is_folder(path, o.outputFolder)) entries.push_back({name + kSeparator, path, FolderEntry::Kind::Folder});
        } else if (type == EntryType::File && (o.glob.empty() || name_matches(o.glob, name, o.globIgnoresCase))) {
            entries.push_back({name, path, FolderEntry::Kind::File});
        }
    });
    std::sort(entries.begin(), entries.end(), [](const FolderEntry &a, const FolderEntry &b) { return a.key < b.key; });
    return entries;
}

// A folder's own path, whatever links lead to it. Where that cannot be
// found (Windows' library finds none under a \\?\ prefix) the folder is
// still walked, under its path as written: left out, its files would be
// lost without a word, and a walk that cannot read it says why.
fs::path real_path_of(const fs::path &folder) {
    std::error_code error;
    fs::path real = fs::canonical(folder, error);
    if (!error) return real;
    return fs::absolute(folder, error).lexically_normal();
}

// Links to folders are left, and named, unless followed; followed, each
// real folder is walked once, so no walk loops. Only the entries of the
// folders being walked are held: a tree of millions of files goes to the
// list as it is found.
void walk_folder(const fs::path &folder, const std::string &root, const InputOptions &o, std::set<fs::path> &walked,
                 const std::function<void(const Input &)> &found) {
    std::error_code error;
    std::vector<FolderEntry> entries = entries_of(folder, o, error);
    // Its place is the folder's own, before anything in it.
    if (error) found(unreadable(folder, path_of(root), "cannot read the folder: " + error.message()));
    for (const FolderEntry &e : entries) {
        if (e.kind == FolderEntry::Kind::File) {
            found(found_in_tree(e.path, root));
        } else if (e.kind == FolderEntry::Kind::LinkLeft) {
            Input in = found_in_tree(e.path, root);
            in.skipped = "a link to a folder, not walked (--follow walks it)";
            found(in);
        } else {
            if (walked.insert(real_path_of(e.path)).second) walk_folder(e.path, root, o, walked, found);
        }
    }
}

void walk(const std::string &root, const InputOptions &o, const std::function<void(const Input &)> &found) {
    std::set<fs::path> walked = {real_path_of(path_of(root))};
    walk_folder(path_of(root), root, o, walked, found);
}

Input named(const std::string &word) {
    Input in;
    in.path = word;
    in.shown = word == "-" ? "standard input" : word;
    in.relative = word == "-" ? "stdin" : name_of(path_of(word).filename());
    return in;
}

#if defined(_WIN32)
constexpr size_t kLongestPath = 32767;  // with the \\?\ prefix
#else
constexpr size_t kLongestPath = PATH_MAX - 1;  // PATH_MAX counts the closing NUL
#endif

// A list of inputs read as it comes, a name at a time: only the name being
// read is held, and none longer than a path can be.
class ListReader {
public:
    ListReader(const std::string &list, bool nul) : list_(list), end_(nul ? '\0' : '\n'), nul_(nul) {
        if (list == "-") {
#if defined(_WIN32)
            _setmode(_fileno(stdin), _O_BINARY);
#endif
            file_ = stdin;
            return;
        }
        file_ = std::fopen(list.c_str(), "rb");
        if (!file_) throw FaxError(list + ": cannot read the list: " + std::strerror(errno));
        owned_ = true;
    }
    ~ListReader() {
        if (owned_) std::fclose(file_);
    }
    ListReader(const ListReader &) = delete;
    ListReader &operator=(const ListReader &) = delete;

    // The next name that is not empty; false at the list's end.
    bool next(std::string *name) {
        name->clear();
        for (;;) {
            if (at_ == got_ && !refill()) return finish_last(name);
            const char *start = buffer_ + at_, *stop = static_cast<const char *>(std::memchr(start, end_, got_ - at_));
            size_t n = size_t((stop ? stop : buffer_ + got_) - start);
            if (name->size() + n > kLongestPath) refuse_long(name->size() + n);
            name->append(start, n);
            at_ += n + (stop ? 1 : 0);
            if (!stop) continue;
            ++entry_;
            drop_line_marks(name);
            if (!name->empty()) return true;
        }
    }

private:
    bool refill() {
        at_ = 0;
        got_ = std::fread(buffer_, 1, sizeof buffer_, file_);
        if (got_ == 0 && std::ferror(file_)) throw FaxError(shown() + ": cannot read the list: " + std::strerror(errno));
        return got_ > 0;
    }
    bool finish_last(std::string *name) {
        if (name->empty()) return false;
        ++entry_;
        drop_line_marks(name);
        return !name->empty();
    }
    // A list of lines may end them with CR LF and, written by Windows
    // editors as UTF-8, begin with a byte-order mark, which names no file.
    void drop_line_marks(std::string *name) const {
        if (nul_) return;
        if (!name->empty() && name->back() == '\r') name->pop_back();
        if (entry_ == 1 && name->compare(0, 3, "\xEF\xBB\xBF") == 0) name->erase(0, 3);
        if (name->find('\0') != std::string::npos) refuse_nul();
    }
    // No name holds a NUL: the list is of another shape, whose names taken
    // as lines would each name the first of them, or none.
    [[noreturn]] void refuse_nul() const {
        throw FaxError(shown() + ": entry " + std::to_string(entry_) +
                       " of the list holds a NUL byte, which no name does (a list from find -print0 needs -0; "
                       "one in UTF-16, as Windows PowerShell writes, needs saving as UTF-8); the list is not read");
    }
    [[noreturn]] void refuse_long(size_t atLeast) const {
        throw FaxError(shown() + ": entry " + std::to_string(entry_ + 1) + " of the list is longer than any path (" +
                       std::to_string(atLeast) + " bytes or more; at most " + std::to_string(kLongestPath) +
                       "); the list is not read");
    }
    std::string shown() const { return list_ == "-" ? "standard input" : list_; }

    std::string list_;
    char end_;
    bool nul_;
    std::FILE *file_ = nullptr;
    bool owned_ = false;
    char buffer_[1 << 16];
    size_t at_ = 0, got_ = 0;
    uint64_t entry_ = 0;
};

void add_word(const std::string &word, const InputOptions &o, InputList &inputs) {
    std::error_code error;
    if (word != "-" && fs::is_directory(path_of(word), error)) walk(word, o, [&](const Input &in) { inputs.add(in); });
    else inputs.add(named(word));
}

}  // namespace

void InputList::add(const Input &in) {
    std::string record(1, in.fromTree ? '\1' : '\0');
    for (const std::string *text : {&in.path, &in.shown, &in.relative, &in.skipped, &in.unreadable}) put_field(record, *text);
    spool_.add(record);
    readsStdin_ = readsStdin_ || in.path == "-";
}

Input InputList::operator[](size_t i) const {
    std::string record = spool_.at(i);
    Input in;
    in.fromTree = record[0] != 0;
    FieldReader fields(record, 1);
    for (std::string *text : {&in.path, &in.shown, &in.relative, &in.skipped, &in.unreadable}) *text = fields.text();
    return in;
}

void InputList::for_each(const std::function<void(size_t, const Input &)> &take) const {
    for (size_t i = 0; i < size(); ++i) take(i, (*this)[i]);
}

InputList gather_inputs(const InputOptions &o) {
    InputList inputs;
    for (const std::string &word : o.operands) add_word(word, o, inputs);
    if (o.filesFrom.empty()) return inputs;
    ListReader list(o.filesFrom, o.nulSeparated);
    for (std::string listed; list.next(&listed);) {
        std::error_code error;
        if (fs::is_directory(path_of(listed), error)) {
            fs::path place = path_of(place_under_folder(listed));
            walk(listed, o, [&](const Input &found) {
                Input in = found;
                in.relative = name_of(place / path_of(in.relative));
                inputs.add(in);
            });
            continue;
        }
        Input in = named(listed);
        in.relative = place_under_folder(listed);
        in.fromTree = true;
        inputs.add(in);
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

namespace {

// A fax file addresses its bytes with 32-bit offsets: nothing past 4 GiB is part of it.
constexpr uint64_t kLargestFaxFile = uint64_t(1) << 32;

// What of standard input can be a fax file: all of it up to 4 GiB when it
// begins with the fax marker, else only its first bytes, which say what it is.
bool copy_stdin(std::FILE *out) {
    char buffer[1 << 16];
    size_t head = std::fread(buffer, 1, 8, stdin);
    if (head && std::fwrite(buffer, 1, head, out) != head) return false;
    if (head < 8) return !std::ferror(stdin);
    if (buffer[0] != 'F' || buffer[1] != 'F') return true;
    for (uint64_t copied = head; copied < kLargestFaxFile;) {
        size_t n = std::fread(buffer, 1, size_t(std::min<uint64_t>(sizeof buffer, kLargestFaxFile - copied)), stdin);
        if (n == 0) break;
        if (std::fwrite(buffer, 1, n, out) != n) return false;
        copied += n;
    }
    return !std::ferror(stdin);
}

}  // namespace

StdinCopy::StdinCopy() : path_(system_temp_name("stdin")) {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::FILE *out = create_temp_file(path_);
    if (!out) throw FaxError("standard input: cannot make a copy to read: " + std::string(std::strerror(errno)));
    bool ok = copy_stdin(out);
    int cause = errno;
    if (std::fclose(out) != 0 && ok) ok = false, cause = errno;
    if (!ok) {
        remove_temp_file(path_);
        throw FaxError("standard input: cannot make a copy to read: " + std::string(std::strerror(cause)));
    }
}

StdinCopy::~StdinCopy() { remove_temp_file(path_); }
