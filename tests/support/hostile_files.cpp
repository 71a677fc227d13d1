#include "tests/support/hostile_files.h"

#include <stdexcept>

#include "tests/support/fax_builder.h"
#include "tests/support/mh_writer.h"

namespace faxtest {

namespace {

std::vector<uint8_t> far_strip(int page) {
    BitWriter w;
    for (int r = 0; r < kFarPageHeight; ++r) w.row(far_page_runs(page));
    return w.eol().eol().bytes();
}

}  // namespace

std::vector<int> far_page_runs(int page) {
    switch (page) {
    case 0: return {16};
    case 1: return {0, 8, 8};
    default: return {4, 4, 4, 4};
    }
}

HostileFile far_page_links() {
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
    std::vector<uint8_t> bytes = build(0);
    bytes = build(static_cast<uint32_t>(bytes.size()));
    bytes.resize(bytes.size() + 32 * 1024, 0);
    HostileFile f{"strips-over-zeros", {}};
    f.file.pieces.push_back({0, bytes});
    return f;
}

std::vector<std::string> hostile_file_names() { return {"far-page-links", "strips-over-zeros"}; }

HostileFile hostile_file(const std::string &name) {
    if (name == "far-page-links") return far_page_links();
    if (name == "strips-over-zeros") return strips_over_zeros();
    throw std::invalid_argument("no hostile file " + name);
}

}  // namespace faxtest
