// What is wrong with a file that is not, or no longer, a whole fax file, in
// words that name the cause. The module's own messages are terse ("Error
// reading from file.") for many different faults.
#pragma once

#include <stdint.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// Empty when the file begins as a fax file does; else the cause: "is a
// directory", "empty file", "too short for a fax header (5 bytes)", "a TIFF
// file, not a fax file (marker II)", "a PDF file", ...
std::string not_a_fax_file(const std::string &path);
// Whether the file is empty or begins with the fax marker: a fax file,
// damaged or not, rather than a file of another kind.
bool meant_as_fax_file(const std::string &path);
// Whether the file begins as TIFF does ("II*" or "MM*").
bool has_tiff_marker(const std::string &path);
// Empty when the first page directory lies inside the file; else "page
// directory at offset 100000000 lies past the end (93,119 bytes)".
std::string first_directory_problem(const std::string &path);
// How the page chain goes on after the module's last page: it ends there (a
// zero link), breaks (a link to no directory: the pages after it are lost)
// or loops (a link back to a directory already walked).
struct ChainEnd {
    enum class Kind { End, Broken, Loops } kind = Kind::End;
    std::string message;  // for Broken and Loops
};
// One walk over the first `pages` page directories: the first page (from
// 1) whose StripOffsets or StripByteCounts is two SHORT values stored inside
// the entry, which the module does not read (0 when none is; the walk ends
// there), and else how the chain goes on after the last of them.
struct ChainSurvey {
    uint32_t pageWithStripArraysInside = 0;
    ChainEnd end;
};
ChainSurvey survey_chain(const std::string &path, uint32_t pages);
// The offsets of the first `pages` page directories as the chain links
// them; fewer where the chain ends or a directory cannot be read.
std::vector<uint32_t> directory_offsets(const std::string &path, uint32_t pages);
class ReadOnlyFile;

// Which tags each page directory holds, read from the file as its chain
// links them: the module's tag record shows its defaults for tags a page
// lacks (300 dpi for the resolution).
class PageDirectories {
public:
    explicit PageDirectories(const std::string &path);
    ~PageDirectories();
    PageDirectories(const PageDirectories &) = delete;
    PageDirectories &operator=(const PageDirectories &) = delete;

    // Whether the page's (from 0) directory holds every one of the tags;
    // true where it cannot be read, so that the module's word stands.
    bool has_tags(uint32_t page, std::initializer_list<uint16_t> tags);

private:
    bool directory_of(uint32_t page, uint64_t *at);

    std::unique_ptr<ReadOnlyFile> file_;
    bool walked_ = false;
    uint32_t page_ = 0;  // the page whose directory link_ is
    uint64_t link_ = 0;
};
