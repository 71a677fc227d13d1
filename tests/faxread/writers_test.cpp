// The writers through faxread's library: a page handed over in bands of
// any size gives the same bytes as the page handed over whole, in every
// format; BMP into an output that cannot seek is written top-down.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "tests/faxread/harness.h"
#include "tests/faxread/page_bands.h"
#include "writers/writers.h"

namespace {

using namespace fr;

// BITMAPINFOHEADER and a two-colour table, as the module hands them over.
std::vector<uint8_t> dib_header(uint32_t width, uint32_t height) {
    std::vector<uint8_t> h(48, 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(h.data() + at, &v, 4); };
    put(0, 40);
    put(4, width);
    put(8, height);
    h[12] = 1;
    h[14] = 1;
    put(20, dib_stride(width) * height);
    put(24, 8032);
    put(28, 7716);
    put(32, 2);
    put(44, 0x00FFFFFF);
    return h;
}

// The pattern as the module lays out a page: bottom-up, 1 white.
PageImage module_page(const Bitmap &b) {
    PageImage page;
    page.facts.width = b.width;
    page.facts.height = b.height;
    page.facts.xResolution = {204, 1};
    page.facts.yResolution = {196, 1};
    page.facts.resolutionUnit = 2;
    page.facts.dibBitCount = 1;
    page.facts.xPelsPerMeter = 8032;
    page.facts.yPelsPerMeter = 7716;
    page.facts.dibHeader = dib_header(b.width, b.height);
    page.stride = dib_stride(b.width);
    page.rows.assign(size_t(page.stride) * b.height, 0xFF);
    for (uint32_t y = 0; y < b.height; ++y)
        for (uint32_t x = 0; x < b.width; ++x)
            if (b.black(x, y))
                page.rows[size_t(b.height - 1 - y) * page.stride + x / 8] &= uint8_t(~(0x80 >> (x % 8)));
    return page;
}

std::vector<uint8_t> written(Format format, PageRows &page) {
    ScratchDir dir;
    std::FILE *file = std::fopen((dir / "out").c_str(), "w+b");
    std::unique_ptr<PageWriter> writer = open_writer(format, file, "out", 1);
    writer->add(page);
    writer->finish();
    std::fflush(file);
    std::vector<uint8_t> bytes(size_t(std::ftell(file)));
    std::rewind(file);
    size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    bytes.resize(got);
    return bytes;
}

TEST(BandedPages, AreWrittenAsTheWholePageInEveryFormat) {
    // Rows of a whole number of words and not, a band of one row and of more rows than the page.
    for (uint32_t width : {64u, 1728u, 1731u}) {
        PageImage whole = module_page(pattern(width, 97, width));
        for (Format format : {Format::Png, Format::Pbm, Format::Bmp, Format::Tiff, Format::Pdf}) {
            PageRows once(whole);
            std::vector<uint8_t> expected = written(format, once);
            ASSERT_FALSE(expected.empty());
            for (uint32_t rows : {1u, 7u, 96u, 200u}) {
                PageRows banded = in_bands(whole, rows);
                EXPECT_EQ(written(format, banded), expected) << format_name(format) << ", " << width << " wide, " << rows;
            }
        }
    }
}

// Where the output cannot seek, BMP's rows go top-down, its height negative.
TEST(BandedPages, GoTopDownIntoABmpThatCannotSeek) {
    PageImage whole = module_page(pattern(1731, 300, 3));
    PageRows once(whole);
    std::vector<uint8_t> seekable = written(Format::Bmp, once);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE *in = fdopen(ends[1], "wb");
    std::vector<uint8_t> piped;
    std::thread reader([&] {
        uint8_t buffer[4096];
        ssize_t n;
        while ((n = read(ends[0], buffer, sizeof buffer)) > 0) piped.insert(piped.end(), buffer, buffer + n);
    });
    {
        PageRows banded = in_bands(whole, 13);
        std::unique_ptr<PageWriter> writer = open_writer(Format::Bmp, in, "pipe", 1);
        writer->add(banded);
        writer->finish();
    }
    std::fclose(in);
    reader.join();
    close(ends[0]);
    ASSERT_EQ(piped.size(), seekable.size());
    size_t pixels = 14 + 48, stride = whole.stride;
    int32_t height = 0;
    std::memcpy(&height, piped.data() + 14 + 8, 4);
    EXPECT_EQ(height, -300);
    std::memcpy(piped.data() + 14 + 8, seekable.data() + 14 + 8, 4);
    EXPECT_TRUE(std::equal(piped.begin(), piped.begin() + long(pixels), seekable.begin()));
    for (size_t y = 0; y < 300; ++y)
        EXPECT_TRUE(std::equal(piped.begin() + long(pixels + y * stride), piped.begin() + long(pixels + (y + 1) * stride),
                               seekable.begin() + long(pixels + (299 - y) * stride)))
            << "row " << y;
}

}  // namespace
