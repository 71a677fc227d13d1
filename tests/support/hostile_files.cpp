/*
 * Builds hostile fax files in memory with the help of FaxFileBuilder and hands each out as a named
 * SparseFile. Where a plain build is not enough, a function builds a valid file first, finds the
 * place to change from the directory's position, and overwrites little-endian values there.
 * Positions in the built bytes serve as file offsets because these builds use base offset 0.
 * hostile_file finds a builder by name; the names come from hostile_file_names, whose order
 * bounded_hostile_files relies on.
 */
#include "tests/support/hostile_files.h"

#include <random>
#include <stdexcept>

#include "tests/support/fax_builder.h"
#include "tests/support/fixture_files.h"
#include "tests/support/mh_writer.h"

namespace faxtest {

namespace {

constexpr uint32_t kFaxWidth = 1728;

HostileFile one_piece(const std::string &name, std::vector<uint8_t> bytes) {
    return HostileFile{name, SparseFile{{{0, std::move(bytes)}}}};
}

// Fill, an EOL ending on a byte boundary, then a bit pattern repeated until
// the data holds `bytes` bytes.
std::vector<uint8_t> eol_then_repeated(const std::string &pattern, size_t bytes) {
    BitWriter head;
    head.zeros(4).eol();
    BitWriter unit;
    for (int i = 0; i < 8; ++i) unit.bits(pattern);  // eight patterns: whole bytes
    std::vector<uint8_t> out = head.bytes(), u = unit.bytes();
    // Only whole units are appended, so the result may fall short of `bytes` by less than one
    // unit. The pattern must not be empty, or the loop would not end.
    out.reserve(bytes);
    while (out.size() + u.size() <= bytes) out.insert(out.end(), u.begin(), u.end());
    return out;
}

std::vector<uint8_t> far_strip(int page) {
    BitWriter w;
    for (int r = 0; r < kFarPageHeight; ++r) w.row(far_page_runs(page));
    return w.eol().eol().bytes();
}

}  // namespace

// At 12 bits a word the strip holds 44,739,240 make-up words and no terminating code. A signed
// 32-bit sum of the run lengths would overflow after 838,861 of them.
HostileFile row_of_makeup_words() {
    FaxFileBuilder b;
    b.page().size(kFaxWidth, 1).add(short_tag(259, 3)).strips = {
        eol_then_repeated(t4_code(Colour::White, 2560), 64u << 20)};
    return one_piece("row-of-makeup-words", b.bytes());
}

// A pair takes 8 + 10 bits and moves the row on by no pixel, so a decoder that waits for the row
// to fill goes through all 200,248 pairs.
HostileFile zero_length_run_pairs() {
    FaxFileBuilder b;
    b.page().size(kFaxWidth, 1).add(short_tag(259, 3)).strips = {
        eol_then_repeated(t4_code(Colour::White, 0) + t4_code(Colour::Black, 0), 440u << 10)};
    return one_piece("zero-length-run-pairs", b.bytes());
}

HostileFile empty_directory_chain() {
    FaxFileBuilder b;
    b.page().size(8, 4).strips = {{0x9C, 0xC0}};
    Built built = b.build();
    std::vector<uint8_t> bytes = built.bytes;
    const uint32_t dir = built.directories[0];
    // A directory is a 2-byte entry count, 12 bytes per entry, then the 4-byte link: with four
    // entries the link lies at dir + 50.
    const size_t link = dir + 2 + 12u * (bytes[dir] | bytes[dir + 1] << 8);
    auto set32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // Each new directory is 6 bytes, so the link of the one before it is the last 4 bytes written,
    // at - 4. Only the first page's link lies elsewhere, behind its entries. The last directory
    // keeps link 0, which ends the chain.
    for (uint32_t i = 1; i < kChainPages; ++i) {
        const uint32_t at = static_cast<uint32_t>(bytes.size());
        set32(i == 1 ? link : at - 4, at);
        bytes.insert(bytes.end(), {0, 0, 0, 0, 0, 0});  // no entries, link 0 for now
    }
    return one_piece("empty-directory-chain", bytes);
}

HostileFile claimed_huge_strip() {
    std::mt19937 rng(5);
    FaxFileBuilder b;
    Page &p = b.page().size(kFaxWidth, 64).add(short_tag(259, 3));
    std::vector<uint8_t> rows = random_coded_rows(rng, kFaxWidth, 64);
    rows.resize(std::min<size_t>(rows.size(), 1900));
    // The strip tags are added by hand and `strips` stays empty, since the builder would otherwise
    // add its own, truthful ones.
    p.add(long_tag(273, 0)).add(long_tag(279, 256u << 20));
    Built built = b.build();
    // The strip's data right behind the directory, its offset patched in.
    std::vector<uint8_t> bytes = built.bytes;
    const uint32_t stripAt = static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), rows.begin(), rows.end());
    const uint32_t dir = built.directories[0];
    const uint16_t entries = static_cast<uint16_t>(bytes[dir] | bytes[dir + 1] << 8);
    for (uint16_t i = 0; i < entries; ++i) {
        const size_t entry = dir + 2 + 12u * i;
        // In an entry the tag takes 2 bytes, the type 2 and the count 4, so the value starts at
        // byte 8. StripOffsets (273) has a count of 1, so the value is the offset itself.
        if ((bytes[entry] | bytes[entry + 1] << 8) == 273)
            for (int k = 0; k < 4; ++k) bytes[entry + 8 + k] = static_cast<uint8_t>(stripAt >> (8 * k));
    }
    return one_piece("claimed-huge-strip", bytes);
}

// 65535 x 65535 is 4,294,836,225 bits, just under 2^32, so the row's bit count fits an unsigned
// 32-bit value but not a signed one.
HostileFile huge_row_header() {
    FaxFileBuilder b;
    b.page().size(65535, 65535).add(short_tag(259, 3)).add(short_tag(277, 65535)).strips = {{0x00, 0x01}};
    return one_piece("huge-row-header", b.bytes());
}

// The two entries are added directly because size() may add more than the dimensions. The 38 bytes
// are a header of 8, a count of 2, two entries of 12 and a link of 4.
HostileFile huge_bare_page() {
    FaxFileBuilder b;
    b.page().add(long_tag(256, kHugePageWidth)).add(long_tag(257, kHugePageHeight));
    return one_piece("huge-bare-page", b.bytes());
}

HostileFile huge_normal_mode_page() {
    FaxFileBuilder b;
    BitWriter w;
    w.zeros(4).row({int(kHugePageWidth)}).eol().eol();
    b.page()
        .size(kHugePageWidth, kHugePageHeight)
        .add(short_tag(259, 3))
        .add(rational(282, 204, 1))
        .add(rational(283, 98, 1))
        .add(short_tag(296, 2))
        .strips = {w.bytes()};
    return one_piece("huge-normal-mode-page", b.bytes());
}

HostileFile two_plain_pages() {
    std::mt19937 rng(9);
    FaxFileBuilder b;
    for (int i = 0; i < 2; ++i) b.page().size(200, 40).add(short_tag(259, 3)).strips = {random_coded_rows(rng, 200, 40)};
    return one_piece("two-plain-pages", b.bytes());
}

// The runs of each page add up to kFarPageWidth. Page 1 starts with a white run of 0 because its
// rows begin in black; every number other than 0 and 1 gives the last pattern.
std::vector<int> far_page_runs(int page) {
    switch (page) {
    case 0: return {16};
    case 1: return {0, 8, 8};
    default: return {4, 4, 4, 4};
    }
}

HostileFile far_page_links() {
    // The first value is negative when read as a signed 32-bit number; the second leaves 4096
    // bytes below 4 GiB for the directory and its strip.
    const uint32_t second = 0x80000000u, third = 0xFFFFF000u;
    FaxFileBuilder b;
    b.page().size(kFarPageWidth, kFarPageHeight).add(short_tag(259, 3)).strips = {far_strip(0)};
    Built first = b.build();
    // The one link of the first page's directory, behind its entries.
    const uint32_t dir = first.directories[0];
    const size_t link = dir + 2 + 12u * (first.bytes[dir] | first.bytes[dir + 1] << 8);
    for (int i = 0; i < 4; ++i) first.bytes[link + i] = static_cast<uint8_t>(second >> (8 * i));

    HostileFile f{"far-page-links", {}};
    f.file.pieces.push_back({0, first.bytes});
    f.file.pieces.push_back(far_page(second, kFarPageWidth, kFarPageHeight, far_strip(1), third));
    f.file.pieces.push_back(far_page(third, kFarPageWidth, kFarPageHeight, far_strip(2), 0));
    return f;
}

HostileFile strips_over_zeros() {
    // Built twice: the offsets' value is where the first build ends.
    auto build = [](uint32_t zerosAt) {
        FaxFileBuilder b;
        b.page()
            .size(1728, kStripsOverZeros)
            .add(short_tag(259, 3))
            .add(short_tag(278, 1))
            .add(longs(273, std::vector<uint32_t>(kStripsOverZeros, zerosAt)));
        return b.bytes();
    };
    // The second build differs only in the offsets' value, so it has the same length and the zeros
    // appended below start exactly at that offset. Read in full at each strip, they would cost
    // nearly 2 GiB.
    std::vector<uint8_t> bytes = build(0);
    bytes = build(static_cast<uint32_t>(bytes.size()));
    bytes.resize(bytes.size() + 32 * 1024, 0);
    HostileFile f{"strips-over-zeros", {}};
    f.file.pieces.push_back({0, bytes});
    return f;
}

// The two huge pages must stay last, because bounded_hostile_files cuts off the last two names. A
// new file goes before them if the module bounds its cost, and needs its line in hostile_file.
std::vector<std::string> hostile_file_names() {
    return {"strips-over-zeros",  "row-of-makeup-words", "zero-length-run-pairs", "empty-directory-chain",
            "claimed-huge-strip", "huge-row-header",     "two-plain-pages",       "far-page-links",
            "huge-bare-page",     "huge-normal-mode-page"};
}

std::vector<std::string> bounded_hostile_files() {
    std::vector<std::string> names = hostile_file_names();
    names.resize(names.size() - 2);  // the huge pages cost their hosts, not the module
    return names;
}

// Builds the file anew at each call, which for row-of-makeup-words means 64 MiB. An unknown name
// throws, so a misspelt one cannot pass for an empty file.
HostileFile hostile_file(const std::string &name) {
    if (name == "row-of-makeup-words") return row_of_makeup_words();
    if (name == "zero-length-run-pairs") return zero_length_run_pairs();
    if (name == "empty-directory-chain") return empty_directory_chain();
    if (name == "claimed-huge-strip") return claimed_huge_strip();
    if (name == "huge-row-header") return huge_row_header();
    if (name == "two-plain-pages") return two_plain_pages();
    if (name == "far-page-links") return far_page_links();
    if (name == "strips-over-zeros") return strips_over_zeros();
    if (name == "huge-bare-page") return huge_bare_page();
    if (name == "huge-normal-mode-page") return huge_normal_mode_page();
    throw std::invalid_argument("no hostile file " + name);
}

}  // namespace faxtest
