/*
 * Names what is wrong with a fax file by reading its bytes directly: first the header, then the
 * chain of page directories, where each directory ends with the offset of the next and 0 ends the
 * chain. first_link() and next_link() walk that chain for survey_chain(), directory_offsets() and
 * PageDirectories, with ReadOnlyFile doing the reads. Numbers are taken low byte first. A failed
 * read ends a walk without an exception.
 */
#include "source/file_checks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "io/file_names.h"
#include "io/file_window.h"
#include "io/removable_files.h"
#include "io/thousands.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kHeaderBytes = 8;

// The file's first bytes; fewer when it is shorter.
std::vector<uint8_t> first_bytes(const std::string &path, size_t count) {
    std::vector<uint8_t> bytes(count);
    std::FILE *f = open_removable_to_read(path);
    // An unopenable file looks the same to callers as one without bytes.
    if (!f) return {};
    bytes.resize(std::fread(bytes.data(), 1, count, f));
    std::fclose(f);
    return bytes;
}

// The length is passed because the TIFF markers contain a NUL byte, where a string comparison
// would stop.
bool starts_with(const std::vector<uint8_t> &b, const char *magic, size_t n) {
    return b.size() >= n && std::memcmp(b.data(), magic, n) == 0;
}

bool tiff_marker(const std::vector<uint8_t> &b) { return starts_with(b, "II*\0", 4) || starts_with(b, "MM\0*", 4); }

// Other kinds of file that end up in fax archives.
const char *known_kind(const std::vector<uint8_t> &b) {
    if (starts_with(b, "%PDF", 4)) return "a PDF file";
    if (starts_with(b, "\x89PNG", 4)) return "a PNG file";
    if (starts_with(b, "\xFF\xD8\xFF", 3)) return "a JPEG file";
    if (starts_with(b, "GIF8", 4)) return "a GIF file";
    if (starts_with(b, "BM", 2)) return "a BMP file";
    return nullptr;
}

// Two bytes as shown: "P4" when printable, else each byte apart ("0x00 A").
std::string marker_text(const std::vector<uint8_t> &b) {
    std::string shown[2];
    bool apart = false;
    for (size_t i = 0; i < 2; ++i) {
        // A space, 0x20, is shown in hex too. The caller must pass at least two bytes.
        if (b[i] >= 0x21 && b[i] < 0x7F) {
            shown[i] = char(b[i]);
            continue;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", b[i]);
        shown[i] = hex;
        apart = true;
    }
    return shown[0] + (apart ? " " : "") + shown[1];
}

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
// The top byte is widened before its shift; as an int, a value of 0x80 or more would reach the
// sign bit.
uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

}  // namespace

// A chain walk reads six bytes a page: through a window.
class ReadOnlyFile {
public:
    // f_ is declared before window_, so it is open when the window takes it. It may be null:
    // read_at() then fails without using the window.
    explicit ReadOnlyFile(const std::string &path) : f_(open_removable_to_read(path)), window_(f_) {}
    ~ReadOnlyFile() {
        if (f_) std::fclose(f_);
    }
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;
    bool read_at(uint64_t at, void *dest, size_t n) {
        if (!f_) return false;
        window_.seek(at);
        // A short read counts as a failure, so callers never work on a half-filled number.
        return window_.read(dest, n) == int64_t(n);
    }

private:
    std::FILE *f_;
    FileWindow window_;
};

namespace {

// The header's link to the first page directory.
bool first_link(ReadOnlyFile &file, uint64_t *link) {
    uint8_t bytes[4];
    if (!file.read_at(4, bytes, 4)) return false;
    *link = le32(bytes);
    return true;
}

// The link behind the directory at *link, which it replaces.
bool next_link(ReadOnlyFile &file, uint64_t *link) {
    uint8_t bytes[4];
    if (!file.read_at(*link, bytes, 2)) return false;
    // A directory is a 2-byte entry count, 12 bytes an entry, then the link. With 10 entries at
    // offset 8, the link is at 8 + 2 + 120 = 130. When a read fails, *link keeps its old value,
    // which directory_of() relies on.
    uint64_t next = *link + 2 + 12 * uint64_t(le16(bytes));
    if (!file.read_at(next, bytes, 4)) return false;
    *link = le32(bytes);
    return true;
}

// Whether the directory's StripOffsets or StripByteCounts is two SHORT
// values, which TIFF stores inside the entry.
bool strip_array_inside_entry(ReadOnlyFile &file, uint64_t directory) {
    uint8_t count[2];
    if (!file.read_at(directory, count, 2)) return false;
    // The count is 16 bits, so a damaged one asks for at most 65,535 * 12 = 786,420 bytes.
    std::vector<uint8_t> entries(12 * size_t(le16(count)));
    if (!file.read_at(directory + 2, entries.data(), entries.size())) return false;
    for (size_t at = 0; at < entries.size(); at += 12) {
        uint16_t tag = le16(&entries[at]), type = le16(&entries[at + 2]);
        // In an entry the tag is at byte 0, the type at 2 and the value count at 4. Two SHORTs
        // fill the 4-byte value field exactly; three would be stored elsewhere.
        if ((tag == 273 || tag == 279) && type == 3 && le32(&entries[at + 4]) == 2) return true;
    }
    return false;
}

std::string past_the_end(uint64_t offset, uint64_t size) {
    return "page directory at offset " + std::to_string(offset) + " lies past the end (" + with_thousands(size) +
           " bytes)";
}

}  // namespace

std::string not_a_fax_file(const std::string &path) {
    std::error_code error;
    fs::file_status status = fs::status(path_of(path), error);
    if (status.type() == fs::file_type::not_found) return std::string("cannot open: ") + std::strerror(ENOENT);
    if (error) return "cannot open: " + error.message();
    if (fs::is_directory(status)) return "is a directory";
    if (!fs::is_regular_file(status)) return "not a regular file";
    uint64_t size = fs::file_size(path_of(path), error);
    if (size == 0) return "empty file";
    std::vector<uint8_t> b = first_bytes(path, kHeaderBytes);
    // A file of 5 bytes must give 5, a longer one 8; anything less is a read error, not a short
    // file.
    if (b.size() != std::min<uint64_t>(size, kHeaderBytes)) return std::string("cannot read: ") + std::strerror(errno);
    // Asked before the length, so a 5-byte file starting "%PDF" is called a PDF and not too short.
    if (const char *kind = known_kind(b)) return kind;
    if (size < kHeaderBytes)
        return "too short for a fax header (" + std::to_string(size) + (size == 1 ? " byte)" : " bytes)");
    // From here on b holds all 8 bytes, as marker_text() needs.
    if (tiff_marker(b)) return "a TIFF file, not a fax file (marker " + marker_text(b) + ")";
    if (!starts_with(b, "FF", 2)) return "not a fax file (marker " + marker_text(b) + ")";
    return {};
}

bool has_tiff_marker(const std::string &path) { return tiff_marker(first_bytes(path, 4)); }

bool meant_as_fax_file(const std::string &path) {
    std::vector<uint8_t> b = first_bytes(path, 2);
    // A one-byte file is compared on that byte alone, so a lone "F" passes. A file that cannot be
    // opened passes too.
    return b.empty() || starts_with(b, "FF", std::min<size_t>(2, b.size()));
}

std::string first_directory_problem(const std::string &path) {
    std::error_code error;
    uint64_t size = fs::file_size(path_of(path), error);
    std::vector<uint8_t> b = first_bytes(path, kHeaderBytes);
    // No answer here is not a pass: not_a_fax_file() is what reports these cases.
    if (error || b.size() < kHeaderBytes) return {};
    uint32_t offset = le32(b.data() + 4);
    if (offset == 0) return "the file has no page directory (offset 0)";
    // The entry count needs two bytes: in a file of 1,000 bytes offset 998 passes and 999 does
    // not. The sum is 64-bit, so an offset near 4 GiB does not wrap.
    if (uint64_t(offset) + 2 > size) return past_the_end(offset, size);
    return {};
}

ChainSurvey survey_chain(const std::string &path, uint32_t pages) {
    ChainSurvey survey;
    std::error_code error;
    uint64_t size = fs::file_size(path_of(path), error);
    ReadOnlyFile file(path);
    uint64_t link = 0;
    // The survey as it stands means a normal end, and that is also what a chain that cannot be
    // followed gets.
    if (error || !first_link(file, &link)) return survey;
    std::map<uint64_t, uint32_t> seen;  // directory offset, its page from 0
    for (uint32_t page = 0; page < pages && link; ++page) {
        if (strip_array_inside_entry(file, link)) {
            survey.pageWithStripArraysInside = page + 1;
            return survey;
        }
        seen.emplace(link, page);
        if (!next_link(file, &link)) return survey;
    }
    // The link after the last page: zero is a proper end, an offset in seen is a loop, and
    // anything else is a directory the page count does not cover, hence a break.
    if (link == 0) return survey;
    auto again = seen.find(link);
    if (again != seen.end()) {
        survey.end = {ChainEnd::Kind::Loops, "the page chain loops: the link after page " + std::to_string(pages) +
                                                 " leads back to page " + std::to_string(again->second + 1) +
                                                 " (offset " + std::to_string(link) + ")"};
        return survey;
    }
    std::string after = "the page chain breaks after page " + std::to_string(pages) + ": ";
    if (link + 2 > size)
        survey.end = {ChainEnd::Kind::Broken, after + past_the_end(link, size) + "; the pages after it are lost"};
    else
        survey.end = {ChainEnd::Kind::Broken, after + "the next page directory at offset " + std::to_string(link) +
                                                  " cannot be read; the pages after it are lost"};
    return survey;
}

PageDirectories::PageDirectories(const std::string &path) : file_(std::make_unique<ReadOnlyFile>(path)) {}

// Defined here because unique_ptr needs the whole of ReadOnlyFile to delete it, and the header
// only declares it.
PageDirectories::~PageDirectories() = default;

bool PageDirectories::has_tags(uint32_t page, std::initializer_list<uint16_t> tags) {
    uint64_t at = 0;
    if (!directory_of(page, &at)) return true;
    uint8_t count[2];
    if (!file_->read_at(at, count, 2)) return true;
    std::vector<uint8_t> entries(12 * size_t(le16(count)));
    if (!file_->read_at(at + 2, entries.data(), entries.size())) return true;
    // The first missing tag decides; an empty list gives true.
    for (uint16_t tag : tags) {
        bool found = false;
        for (size_t e = 0; e < entries.size() && !found; e += 12) found = le16(entries.data() + e) == tag;
        if (!found) return false;
    }
    return true;
}

// Pages are asked for in order: the walk goes on from the last one, and
// starts again only for a page before it.
bool PageDirectories::directory_of(uint32_t page, uint64_t *at) {
    if (!walked_ || page < page_) {
        walked_ = first_link(*file_, &link_);
        page_ = 0;
        if (!walked_) return false;
    }
    // page_ moves only after next_link() succeeds, so page_ and link_ still match after a failure.
    // Going from page 5 to 7 reads two links; going back to 3 starts at the header.
    for (; page_ < page; ++page_)
        if (link_ == 0 || !next_link(*file_, &link_)) return false;
    *at = link_;
    return link_ != 0;
}

std::vector<uint32_t> directory_offsets(const std::string &path, uint32_t pages) {
    ReadOnlyFile file(path);
    std::vector<uint32_t> offsets;
    uint64_t link = 0;
    if (!first_link(file, &link)) return offsets;
    while (offsets.size() < pages && link) {
        // Kept before its link is read, so a directory with an unreadable link still counts. The
        // limit on pages also stops a looping chain.
        offsets.push_back(uint32_t(link));
        if (!next_link(file, &link)) break;
    }
    return offsets;
}
