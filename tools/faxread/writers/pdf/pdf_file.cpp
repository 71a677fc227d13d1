/*
 * Writes PDF objects in sequence and remembers where each one went, so it never has to seek back.
 * Callers take numbers with reserve() and hand over the contents later: streams go straight to the
 * file, while object() collects the rest for flush_object_stream() to pack together.
 * Parts::write() is the single way to the file, which keeps the byte count and the digest in step
 * with it. finish() comes last, and once, to list the places in the cross-reference stream.
 */
#include "writers/pdf/pdf_file.h"

#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "io/errors.h"
#include "io/sha256_digest.h"

namespace {

// Objects in one object stream: few enough to hold, many enough to pay.
constexpr size_t kObjectsPerStream = 100;

// Where an object lies, in eight bytes (a file of a hundred thousand pages
// has half a million objects): free, in the file at an offset, or in an
// object stream at an index.
class Place {
public:
    Place() = default;
    // The type takes the top 2 bits, the field the next 46 and the index the low 16. Nothing is
    // masked, so a larger index would run into the field; kObjectsPerStream keeps it below 100.
    Place(uint8_t type, uint64_t field, uint32_t index) : bits_(uint64_t(type) << 62 | field << 16 | index) {}
    uint8_t type() const { return uint8_t(bits_ >> 62); }
    uint64_t field() const { return (bits_ >> 16) & ((uint64_t(1) << 46) - 1); }  // offset, or object stream
    uint32_t index() const { return uint32_t(bits_ & 0xFFFF); }

private:
    // Zero reads as type 0, a free entry, which a number stays if it is reserved but not written.
    uint64_t bits_ = 0;
};

std::string deflated(const std::string &data) {
    // compressBound() gives the most room zlib can need, above zero even for empty data;
    // compress2() then sets size to what it used.
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef *>(&out[0]), &size, reinterpret_cast<const Bytef *>(data.data()),
                  uLong(data.size()), 9) != Z_OK)
        throw FaxError("zlib cannot compress");
    out.resize(size);
    return out;
}

// Keeps the low bytes of v: 300 in two bytes is 01 2C.
void put_big_endian(std::string &out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += char((v >> (8 * i)) & 0xFF);
}

}  // namespace

struct PdfFile::Parts {
    std::FILE *file;
    std::string shown;
    // Counted here and not asked of the file, so the output need not be seekable. It starts at 0
    // with the PDF header.
    uint64_t offset = 0;
    std::vector<Place> places{Place{}};  // object 0 is free
    Sha256Digest digest;
    // The object stream being gathered: its objects' numbers and bodies.
    std::vector<uint32_t> pendingNumbers;
    std::string pendingBodies;
    std::vector<size_t> pendingStarts;
    // The stream being written in pieces.
    uint32_t lengthObject = 0;
    uint64_t streamStart = 0;

    void write(const void *data, size_t n) {
        if (n == 0) return;
        if (std::fwrite(data, 1, n, file) != n) throw FaxError(shown + ": cannot write: " + std::strerror(errno));
        digest.update(data, n);
        offset += n;
    }
    void write(const std::string &s) { write(s.data(), s.size()); }

    // The reference points into a vector, so it holds only until the next number is reserved.
    Place &place(uint32_t number) {
        if (number >= places.size()) throw FaxError(shown + ": object " + std::to_string(number) + " was never reserved");
        return places[number];
    }

    // The place is taken before the write moves offset on, so it points at the start of the
    // object.
    void start_object(uint32_t number) {
        place(number) = Place{1, offset, 0};
        write(std::to_string(number) + " 0 obj\n");
    }

    // The header pairs each number with its body's start, counted from the first body. Objects 12
    // and 13, the first with a body of 5 characters and a line end, give "12 0 13 6 " and a line
    // end, so /First is 11.
    void flush_object_stream() {
        if (pendingNumbers.empty()) return;
        uint32_t number = uint32_t(places.size());
        places.push_back(Place{});
        std::string header;
        for (size_t i = 0; i < pendingNumbers.size(); ++i) {
            header += std::to_string(pendingNumbers[i]) + " " + std::to_string(pendingStarts[i]) + " ";
            // Type 2 holds the object stream's number and the position in it, in place of a file
            // offset.
            places[pendingNumbers[i]] = Place{2, number, uint32_t(i)};
        }
        header += "\n";
        std::string data = deflated(header + pendingBodies);
        start_object(number);
        // /First counts bytes after inflating, /Length those stored.
        write("<< /Type /ObjStm /N " + std::to_string(pendingNumbers.size()) + " /First " +
              std::to_string(header.size()) + " /Filter /FlateDecode /Length " + std::to_string(data.size()) +
              " >>\nstream\n");
        write(data);
        write("\nendstream\nendobj\n");
        pendingNumbers.clear();
        pendingStarts.clear();
        pendingBodies.clear();
    }
};

PdfFile::PdfFile(std::FILE *file, std::string shown) : parts_(std::make_unique<Parts>()) {
    parts_->file = file;
    parts_->shown = std::move(shown);
    // Four bytes above 127 in a comment: the file is binary to any reader.
    parts_->write("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
}

PdfFile::~PdfFile() = default;

// The first number given out is 1, as entry 0 is taken.
uint32_t PdfFile::reserve() {
    parts_->places.push_back(Place{});
    return uint32_t(parts_->places.size() - 1);
}

void PdfFile::object(uint32_t number, const std::string &body) {
    Parts &p = *parts_;
    // Called for its check alone: an unreserved number throws here, before it joins the batch.
    p.place(number);
    p.pendingNumbers.push_back(number);
    p.pendingStarts.push_back(p.pendingBodies.size());
    p.pendingBodies += body + "\n";
    // A full batch is written at once, so object() must not be called between begin_stream() and
    // end_stream(): the batch would land in the open stream's data.
    if (p.pendingNumbers.size() == kObjectsPerStream) p.flush_object_stream();
}

void PdfFile::stream(uint32_t number, const std::string &entries, const std::string &data, bool compress) {
    Parts &p = *parts_;
    std::string stored = compress ? deflated(data) : data;
    p.start_object(number);
    p.write("<< " + entries + (compress ? " /Filter /FlateDecode" : "") + " /Length " + std::to_string(stored.size()) +
            " >>\nstream\n");
    p.write(stored);
    p.write("\nendstream\nendobj\n");
}

// One stream at a time: lengthObject and streamStart have room for a single one.
void PdfFile::begin_stream(uint32_t number, const std::string &entries) {
    Parts &p = *parts_;
    p.lengthObject = reserve();
    p.start_object(number);
    p.write("<< " + entries + " /Length " + std::to_string(p.lengthObject) + " 0 R >>\nstream\n");
    p.streamStart = p.offset;
}

void PdfFile::stream_bytes(const void *data, size_t n) { parts_->write(data, n); }

void PdfFile::end_stream() {
    Parts &p = *parts_;
    // Taken before the line end that precedes endstream, which is not part of the data.
    uint64_t length = p.offset - p.streamStart;
    p.write("\nendstream\nendobj\n");
    object(p.lengthObject, std::to_string(length));
}

void PdfFile::finish(uint32_t root, uint32_t info) {
    Parts &p = *parts_;
    // This comes first because it may add an object, which the table below must include.
    p.flush_object_stream();
    uint32_t xref = reserve();
    std::array<unsigned char, 32> sum = p.digest.finish();
    // The first 16 of the digest's 32 bytes serve as both halves of the ID.
    std::string id = "<" + hex_of(sum.data(), 16) + ">";
    // Field widths: the type, an offset of up to 2^40, an index.
    std::string rows;
    rows.reserve(p.places.size() * 8);
    // The stream lists itself too. Nothing is written between here and its first byte, so the
    // offset still holds then.
    p.places[xref] = Place{1, p.offset, 0};
    // Each row has 8 bytes to match /W [1 5 2]: an object at offset 300 gives 01 00 00 00 01 2C 00
    // 00.
    for (const Place &place : p.places) {
        rows += char(place.type());
        put_big_endian(rows, place.field(), 5);
        put_big_endian(rows, place.index(), 2);
    }
    std::string data = deflated(rows);
    uint64_t at = p.offset;
    p.write(std::to_string(xref) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(p.places.size()) +
            " /W [1 5 2] /Root " + std::to_string(root) + " 0 R /Info " + std::to_string(info) + " 0 R /ID [" + id +
            id + "] /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n");
    p.write(data);
    p.write("\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n");
    // Earlier writes may have reached just the stdio buffer; the flush brings out a failure such
    // as a full disk.
    if (std::fflush(p.file) != 0) throw FaxError(p.shown + ": cannot write: " + std::strerror(errno));
}

std::string pdf_number(double v) {
    char text[48];
    // Fixed notation, as PDF has no exponents. 612.500000 becomes 612.5; 100.000000 is stripped
    // back to its point and becomes 100.
    std::snprintf(text, sizeof text, "%.6f", v);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

namespace {

// UTF-8 (as as_utf8 makes it) to UTF-16 code units.
std::vector<uint16_t> utf16(const std::string &utf8) {
    std::vector<uint16_t> out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = c;
        size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 0;
        if (extra && i + extra < utf8.size()) {
            // The mask drops the lead byte's length bits. In hex, E2 82 AC starts as 2, grows to
            // 82 and ends as 20AC.
            cp = c & (0x3F >> extra);
            for (size_t k = 1; k <= extra; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += extra + 1;
        // Beyond 16 bits a surrogate pair is needed: hex 1F600 less 10000 is F600, which gives
        // D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(uint16_t(0xD800 + (cp >> 10)));
            out.push_back(uint16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(uint16_t(cp));
        }
    }
    return out;
}

}  // namespace

std::string pdf_text(const std::string &utf8) {
    bool plain = true;
    // An empty text counts as plain and gives an empty literal.
    for (unsigned char c : utf8) plain = plain && c >= 0x20 && c < 0x7F;
    if (plain) {
        std::string out = "(";
        for (char c : utf8) {
            if (c == '(' || c == ')' || c == '\\') out += '\\';
            out += c;
        }
        return out + ")";
    }
    std::string bytes = "\xFE\xFF";
    for (uint16_t unit : utf16(utf8)) {
        bytes += char(unit >> 8);
        bytes += char(unit & 0xFF);
    }
    return "<" + hex_of(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()) + ">";
}
