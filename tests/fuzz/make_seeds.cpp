// Writes the fuzz targets' seed corpus (tests/fuzz/corpus), run by hand:
//   make_fuzz_seeds tests/fuzz/corpus
// Each seed is a plan followed by a small valid file, so that the fuzzer
// starts inside every part of the module.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/drive.h"
#include "tests/support/fixture_files.h"
#include "tests/support/libtiff_fax.h"
#include "tests/support/mh_writer.h"

namespace fs = std::filesystem;
using namespace faxtest;
using Bytes = std::vector<uint8_t>;

namespace {

// The head goes first because the targets read their settings from the front and take the rest as
// the file; an empty head writes the file alone. An existing seed of the same name is replaced,
// and other files in the folder stay.
void write_seed(const fs::path &folder, const std::string &name, const Bytes &head, const Bytes &file) {
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(head.data()), static_cast<std::streamsize>(head.size()));
    out.write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
}

// A plan's bytes, in the order plan_from_bytes reads them.
Bytes plan(std::initializer_list<std::pair<int, uint8_t>> set) {
    // Positions not named in the set stay zero. The index is not checked, so each must be below
    // kPlanBytes.
    Bytes p(kPlanBytes, 0);
    for (auto [at, value] : set) p[static_cast<size_t>(at)] = value;
    return p;
}

Bytes one_wide_page() {
    std::mt19937 rng(3);
    FaxFileBuilder b;
    // Tag 278 gives 12 rows per strip, so 24 rows need exactly the two strips below; change
    // height, tag and strips together.
    Page &p = b.page().size(1728, 24).add(short_tag(259, 3)).add(short_tag(278, 12));
    p.strips = {random_coded_rows(rng, 1728, 12), random_coded_rows(rng, 1728, 12)};
    return b.bytes();
}

// A small page of blocks and specks, as a scan has them.
Bitmap speckled(uint32_t width, uint32_t height, uint32_t seed) {
    std::mt19937 rng(seed);
    Bitmap b(width, height);
    // Blocks are 9 wide and 5 high, one in four black, moving one block left every 5 rows: at y =
    // 0 x = 0 to 8 is black, at y = 5 x = 27 to 35. The generator is drawn only outside the
    // blocks, so swapping the two conditions changes the specks.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if ((x / 9 + y / 5) % 4 == 0 || rng() % 29 == 0) b.set_black(x, y);
    return b;
}

// One page of each coding libtiff decodes for faxread, as a fax file.
Bytes libtiff_pages_as_fax(std::vector<LibtiffPage> pages) {
    Bytes tiff;
    {
        // The inner scope destroys the libtiff file before its bytes are embedded, so nothing is
        // still writing to them. In the mode, "l" forces little-endian order.
        LibtiffMemoryFile file(tiff, "wl");
        write_libtiff_pages(file.tiff(), pages);
    }
    return embed_as_fax(tiff);
}

LibtiffPage coded_page(uint16_t compression, uint32_t group3Options) {
    LibtiffPage p;
    // The sum seeds the picture, so Group 3 with option 1 and Group 4 with option 0 both get seed
    // 4 and code the same rows. At 16 rows per strip, the 40 rows end in a short strip of 8.
    p.rows = speckled(300, 40, compression + group3Options);
    p.rowsPerStrip = 16;
    p.compression = compression;
    p.group3Options = group3Options;
    return p;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds CORPUS-FOLDER\n");
        return 2;
    }
    const fs::path root = argv[1];
    const Bytes three = three_page_file().bytes();
    const Bytes wide = one_wide_page();

    // The page_chain seeds below pick from this list by position, so add new plans at the end.
    const std::pair<const char *, Bytes> plans[] = {
        {"plain", plan({})},
        {"progress-cancel", plan({{0, 2}, {11, 3}})},
        {"keep-reopen", plan({{0, 8}, {15, 3}})},
        {"reverse-past-end", plan({{0, 16 | 32}, {15, 3}})},
        {"raw-first-base-512", plan({{0, 4}, {8, 2}})},
        {"narrow-slot-offset", plan({{9, 0xFD}, {10, 2}})},
        {"read-fails-once", plan({{1, 5}, {15, 3}})},
        {"reads-fail-from", plan({{2, 9}})},
        {"allocation-fails", plan({{6, 3}})},
        {"short-reads", plan({{3, 7}})},
        {"over-claim", plan({{0, 64}, {4, 2}})},
        {"seek-fails", plan({{0, 128}, {5, 3}})},
        {"reopen-fails", plan({{0, 1 | 8}})},
        {"progress-reenters", plan({{0, 2}, {15, 0x81}})},
    };
    for (const auto &[name, p] : plans) write_seed(root / "host_sequence", std::string(name) + "-three-pages", p, three);
    write_seed(root / "host_sequence", "plain-wide-page", plans[0].second, wide);

    // Eight bytes, as many as the page chain target reads. With three pages they ask for 0, 1, 2,
    // 2, 3, -1, INT32_MIN and 1, so a valid move follows the refused ones.
    const Bytes pages = {0, 1, 2, 0x83, 0x82, 0xFF, 0x80, 1};
    for (const auto &[name, p] : {plans[0], plans[4], plans[6], plans[8]}) {
        Bytes head = p;
        head.insert(head.end(), pages.begin(), pages.end());
        write_seed(root / "page_chain", std::string(name) + "-three-pages", head, three);
    }

    const fs::path faxread = root / "faxread_pages";
    write_seed(faxread, "modified-huffman-three-pages", {}, three);
    write_seed(faxread, "modified-huffman-wide-page", {}, wide);
    write_seed(faxread, "group3-2d-page", {}, libtiff_pages_as_fax({coded_page(COMPRESSION_CCITTFAX3, 1)}));
    write_seed(faxread, "group4-page", {}, libtiff_pages_as_fax({coded_page(COMPRESSION_CCITTFAX4, 0)}));
    // Option 4 asks libtiff for fill bits before each EOL, so that it ends on a byte boundary.
    LibtiffPage normal = coded_page(COMPRESSION_CCITTFAX3, 4);
    normal.yResolution = 98;  // square pixels by doubled rows
    normal.textTags = {{TIFFTAG_IMAGEDESCRIPTION, "seed page"}, {TIFFTAG_DATETIME, "2026:01:02 03:04:05"}};
    LibtiffPage untagged = coded_page(COMPRESSION_NONE, 0);
    untagged.xResolution = untagged.yResolution = 0;
    write_seed(faxread, "tagged-and-untagged-pages", {}, libtiff_pages_as_fax({normal, untagged}));

    // One generator feeds all three seeds, so reordering them changes their data.
    std::mt19937 rng(11);
    write_seed(root / "row_decoder", "width-200", {200, 0, 0, 1, 0, 0}, random_coded_rows(rng, 200, 16));
    // The third byte's low bit selects fill order 2, so the coded rows are bit-reversed to match.
    write_seed(root / "row_decoder", "width-64-lsb-first", {64, 0, 1, 0, 0, 0},
               lsb_first(random_coded_rows(rng, 64, 8)));
    // The width is low byte first: 0xC0 + 0x06 * 256 = 1728. Then 2 sets photometric 1, 3 picks
    // the 4096-byte buffer and 5 sets the short reads.
    write_seed(root / "row_decoder", "width-1728-short-reads", {0xC0, 0x06, 2, 3, 5, 0},
               random_coded_rows(rng, 1728, 6));
    return 0;
}
