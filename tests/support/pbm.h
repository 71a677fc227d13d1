// One-bit images as netpbm keeps them: rows of (width + 7) / 8 bytes, the
// first pixel in the most significant bit, 1 for black. Raw PBM ("P4")
// files may hold several images one after another.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

namespace faxtest {

// The constructor clears the raster, so an image starts all white. Width and height are declared
// before bits because members are initialised in that order and the raster's size comes from
// stride().
struct Bitmap {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bits;

    Bitmap() = default;
    Bitmap(uint32_t w, uint32_t h) : width(w), height(h), bits(static_cast<size_t>(stride()) * h, 0) {}

    // Rounds up to whole bytes: a width of 9 gives 2, a width of 8 gives 1.
    uint32_t stride() const { return (width + 7) / 8; }
    uint8_t *row(uint32_t y) { return bits.data() + static_cast<size_t>(y) * stride(); }
    const uint8_t *row(uint32_t y) const { return bits.data() + static_cast<size_t>(y) * stride(); }
    // Pixel 10 is in byte 1, shifted right by 5. Neither x nor y is checked against the image's
    // size.
    bool black(uint32_t x, uint32_t y) const { return (row(y)[x / 8] >> (7 - x % 8)) & 1; }
    void set_black(uint32_t x, uint32_t y) { row(y)[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); }
    // Paints [x, x + length) of row y black, cut at the width.
    void paint_black(uint32_t y, uint32_t x, uint32_t length) {
        // Compares the length with the room left, so x + length is formed only when it stays below
        // the width. With width 10, x 8 and length 5 the room is 2, and pixels 8 and 9 are
        // painted. x must not exceed the width, since width - x is unsigned.
        for (uint32_t end = length < width - x ? x + length : width; x < end; ++x) set_black(x, y);
    }
    // Compares whole bytes, so the unused bits at the end of a row count too.
    bool operator==(const Bitmap &o) const { return width == o.width && height == o.height && bits == o.bits; }
};

inline void append_pbm(std::vector<uint8_t> &out, const Bitmap &image) {
    std::string header = "P4\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), image.bits.begin(), image.bits.end());
}

inline std::vector<uint8_t> to_pbm(const std::vector<Bitmap> &images) {
    std::vector<uint8_t> out;
    for (const Bitmap &image : images) append_pbm(out, image);
    return out;
}

namespace detail {

// Holds a reference to the bytes, which must outlive the reader.
class PbmReader {
public:
    explicit PbmReader(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}

    // Skips white space and comments first, so a newline after the last raster is not taken for
    // another image.
    bool at_end() {
        skip_space();
        return pos_ >= bytes_.size();
    }

    Bitmap next() {
        skip_space();
        if (pos_ + 2 > bytes_.size() || bytes_[pos_] != 'P' || bytes_[pos_ + 1] != '4')
            throw std::runtime_error("not a raw PBM image at byte " + std::to_string(pos_));
        pos_ += 2;
        uint32_t width = number();
        uint32_t height = number();
        // Exactly one byte is passed over. skip_space() here could swallow raster bytes that
        // happen to equal a space, a newline or '#'.
        ++pos_;  // the single white space before the raster
        Bitmap image(width, height);
        if (pos_ + image.bits.size() > bytes_.size()) throw std::runtime_error("PBM raster cut short");
        std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + image.bits.size()), image.bits.begin());
        pos_ += image.bits.size();
        return image;
    }

private:
    void skip_space() {
        while (pos_ < bytes_.size()) {
            if (bytes_[pos_] == '#') {
                while (pos_ < bytes_.size() && bytes_[pos_] != '\n') ++pos_;
            } else if (std::isspace(bytes_[pos_])) {
                ++pos_;
            } else {
                return;
            }
        }
    }
    // Stops at the first byte that is not a digit and leaves it unread; next() counts on that to
    // find the raster.
    uint32_t number() {
        skip_space();
        if (pos_ >= bytes_.size() || !std::isdigit(bytes_[pos_])) throw std::runtime_error("PBM header malformed");
        uint32_t v = 0;
        while (pos_ < bytes_.size() && std::isdigit(bytes_[pos_])) v = v * 10 + (bytes_[pos_++] - '0');
        return v;
    }

    const std::vector<uint8_t> &bytes_;
    size_t pos_ = 0;
};

}  // namespace detail

// Every image of a PBM stream; throws on malformed input.
inline std::vector<Bitmap> read_pbm(const std::vector<uint8_t> &bytes) {
    detail::PbmReader reader(bytes);
    std::vector<Bitmap> images;
    while (!reader.at_end()) images.push_back(reader.next());
    return images;
}

}  // namespace faxtest
