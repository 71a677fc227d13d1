// The module's image as faxread holds it: whatever fails while it is made,
// the module's blocks go back and the file is closed once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "io/host_file.h"
#include "io/module_loader.h"
#include "source/module_image.h"
#include "tests/faxread/unit/scratch_file.h"
#include "tests/support/fax_builder.h"
#include "tests/support/fixture_files.h"
#include "tests/support/module_api.h"

namespace {

// The stdio host, its opens and closes counted.
int gOpens = 0, gCloses = 0;

int32_t FAX_CDECL counted_open(FaxValue name, int32_t mode, FaxValue *file) {
    int32_t ok = stdio_procs().open(name, mode, file);
    gOpens += ok == 1;
    return ok;
}

void FAX_CDECL counted_close(FaxValue file) {
    ++gCloses;
    stdio_procs().close(file);
}

IoProcs counted_procs() {
    IoProcs io = stdio_procs();
    io.open = counted_open;
    io.close = counted_close;
    return io;
}

int32_t FAX_API failing_dib_head(FaxHandle, ImageInfo *) { return RC_NO_MEMORY; }
int32_t FAX_API failing_tiff_header(FaxHandle, void *) { return RC_BAD_FORMAT; }

const FaxApi &module() {
    std::string why;
    const FaxApi *api = fax_api(&why);
    if (!api) throw std::runtime_error(why);
    return *api;
}

struct FactsFault {
    const char *name;
    FaxApi api;
};


TEST(ModuleImage, EndsTheImageAndClosesTheFileWhenTheFirstPageFactsFail) {
    ScratchFile file("three_pages.fax", faxtest::three_page_file().bytes());
    FaxApi noDib = module(), noHeader = module();
    noDib.build_dib_head = failing_dib_head;
    noHeader.get_tiff_header = failing_tiff_header;
    static const IoProcs io = counted_procs();
    for (const FactsFault &fault : {FactsFault{"DIB header", noDib}, FactsFault{"tag record", noHeader}}) {
        SCOPED_TRACE(fault.name);
        gOpens = gCloses = 0;
        const uint32_t blocks = fax_live_blocks();
        EXPECT_THROW(ModuleImage(fault.api, file.path(), "three_pages.fax", io), FaxError);
        EXPECT_EQ(gOpens, 1);
        EXPECT_EQ(gCloses, 1);
        EXPECT_EQ(fax_live_blocks(), blocks);
        EXPECT_EQ(fax_open_locks(), 0u);
    }
}

TEST(ModuleImage, ClosesTheFileOnceWhenItEnds) {
    ScratchFile file("three_pages.fax", faxtest::three_page_file().bytes());
    static const IoProcs io = counted_procs();
    gOpens = gCloses = 0;
    const uint32_t blocks = fax_live_blocks();
    {
        ModuleImage image(module(), file.path(), "three_pages.fax", io);
        EXPECT_EQ(image.page_count(), 3u);
        EXPECT_EQ(image.facts(1).width, 64u);
        EXPECT_EQ(image.facts(0).width, 200u);
        EXPECT_EQ(gCloses, 0);
    }
    EXPECT_EQ(gOpens, 1);
    EXPECT_EQ(gCloses, 1);
    EXPECT_EQ(fax_live_blocks(), blocks);
}

// Three strips by the rows, two byte counts: the module reads and exports
// the two strips that have both, so the second, which runs past the end,
// makes the page truncated and refused for raw output, not 400 KB of zeros.
TEST(ModuleImage, FindsStripsPastTheEndWhereTheCountsAreFewerThanTheStrips) {
    faxtest::FaxFileBuilder b;
    b.page().size(64, 24).add(faxtest::short_tag(278, 8)).add(faxtest::longs(273, {8, 8, 8})).add(
        faxtest::longs(279, {8, 400000}));
    ScratchFile file("short_counts.fax", b.bytes());
    ModuleImage image(module(), file.path(), "short_counts.fax");
    EXPECT_EQ(image.strips_past_end(0), std::vector<uint32_t>{1});
    bool handed = false;
    EXPECT_THROW(image.raw_strips(0, [&](const uint8_t *, size_t) { handed = true; }), FaxError);
    EXPECT_FALSE(handed);
}

}  // namespace
