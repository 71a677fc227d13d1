/*
 * Builds pages from random but repeatable rows: one generator with a fixed seed runs through the
 * strips in order, so adding or moving a call changes the bytes of the coded strips after it.
 */
#include "tests/support/fixture_files.h"

#include "tests/support/mh_writer.h"

namespace faxtest {

std::vector<uint8_t> random_coded_rows(std::mt19937 &rng, int width, int rows) {
    BitWriter w;
    for (int r = 0; r < rows; ++r) {
        std::vector<int> runs;
        for (int left = width; left > 0;) {
            // A run may be 0 pixels long; the cap at what is left makes the runs add up to exactly
            // the width.
            int run = std::min(left, static_cast<int>(rng() % 300));
            runs.push_back(run);
            left -= run;
        }
        w.row(runs);
    }
    return w.eol().eol().bytes();
}

FaxFileBuilder three_page_file() {
    std::mt19937 rng(7);
    FaxFileBuilder b;
    Page &first = b.page().size(200, 40);
    first.add(short_tag(259, 3)).add(short_tag(262, 0)).add(short_tag(278, 16));
    // 40 rows at 16 a strip: 16, 16 and 8.
    for (int s = 0; s < 3; ++s) first.strips.push_back(random_coded_rows(rng, 200, s < 2 ? 16 : 8));

    Page &second = b.page().size(64, 12);
    second.add(short_tag(258, 4)).add(short_tag(266, 2)).add(short_tag(262, 3));
    second.add(rational(282, 204, 1)).add(rational(283, 98, 1)).add(short_tag(296, 2));
    // Four bits give 16 colours, times three channels: 48 values, here all 0x1234.
    Entry colours{320, kShort, 48, 0, {}};
    for (int i = 0; i < 48; ++i) {
        colours.data.push_back(0x34);
        colours.data.push_back(0x12);
    }
    second.add(colours);
    second.strips.push_back(random_coded_rows(rng, 64, 12));

    Page &third = b.page().size(16, 8);
    third.add(short_tag(259, 1));
    // 16 pixels at one bit are 2 bytes a row, times 8 rows.
    third.strips.push_back(std::vector<uint8_t>(16, 0x5A));
    return b;
}

}  // namespace faxtest
