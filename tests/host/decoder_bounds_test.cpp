// What the decoder costs and writes at the edges of what a file can ask for:
// counted in host reads, bytes and blocks, which do not depend on the
// machine's speed.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fault_host.h"
#include "tests/support/fax_builder.h"
#include "tests/support/hostile_files.h"
#include "tests/support/mh_writer.h"
#include "tests/support/module_api.h"
#include "tests/support/test_image.h"

namespace {

using Bytes = std::vector<uint8_t>;
const FaxModule &M = fax_module();

// Each row stops skipping 0 bits at its bound of 16,384 fill bits, inside
// the one buffer its strip switch reads: one read of 4096 bytes a strip, not
// the whole run of zeros again.
TEST(DecoderBounds, StripsOverOneRunOfZerosReadOneBufferEach) {
    faxtest::HostileFile f = faxtest::strips_over_zeros();
    faxtest::FaultHost host(f.file);
    FaxHandle image = 0;
    ASSERT_EQ(M.init_image(host.file_spec(), &image, host.open_file(), 0, 0, faxtest::FaultHost::procs()), RC_OK);
    const uint32_t before = host.reads;
    const uint64_t bytesBefore = host.bytesRead;
    const uint32_t rowBytes = 216, chunk = 4096;
    Bytes rows(static_cast<size_t>(rowBytes) * chunk, 0);
    for (uint32_t done = 0; done < faxtest::kStripsOverZeros; done += chunk) {
        uint32_t n = faxtest::kStripsOverZeros - done < chunk ? faxtest::kStripsOverZeros - done : chunk;
        ASSERT_EQ(M.read_rows(image, rows.data(), n, rowBytes, 0, nullptr), RC_OK);
        for (uint32_t i = 0; i < n * rowBytes; ++i) ASSERT_EQ(rows[i], 0xFF) << "row " << done + i / rowBytes;
    }
    EXPECT_LE(host.reads - before, faxtest::kStripsOverZeros + 1);
    EXPECT_LE(host.bytesRead - bytesBefore, uint64_t{4096} * (faxtest::kStripsOverZeros + 1));
    EXPECT_EQ(M.close_image(image), RC_OK);
}

// A row 65535 pixels wide whose header claims 65535 samples of a bit each:
// 512 MiB a row by its bytesPerRow. The scratch row holds the 8192 decoded
// bytes; what a host copies past them is zeros.
TEST(DecoderBounds, ScratchRowHoldsTheDecodedRowOnly) {
    faxtest::FaxFileBuilder b;
    b.page().size(65535, 2).add(faxtest::short_tag(259, 3)).add(faxtest::short_tag(277, 65535)).strips = {
        faxtest::BitWriter().row({65535}).row({0, 65535}).bytes()};
    faxtest::TestImage image(b.bytes());
    ASSERT_EQ(image.status, RC_OK);
    ASSERT_EQ(image.header().bytesPerRow, 65535u * 65535u / 8u + 1u);
    fax_reset_peak_bytes();
    const uint64_t base = fax_peak_bytes();
    Bytes slot(32, 0xAA);
    ASSERT_EQ(M.read_rows(image.handle, slot.data(), 1, 16, 8184, nullptr), RC_OK);
    Bytes expected(32, 0xAA);
    std::fill(expected.begin(), expected.begin() + 8, 0xFF);  // the row's last 8 bytes: white
    std::fill(expected.begin() + 8, expected.begin() + 16, 0x00);
    EXPECT_EQ(slot, expected);
    ASSERT_EQ(M.set_row(image.handle, 1), RC_OK);
    ASSERT_EQ(M.read_rows(image.handle, slot.data(), 1, 16, 8184, nullptr), RC_OK);
    std::fill(expected.begin(), expected.begin() + 8, 0x00);  // black, the last bit past the width white
    expected[7] = 0x01;
    EXPECT_EQ(slot, expected);
    EXPECT_LT(fax_peak_bytes() - base, 64u * 1024u);
}

// A page 0 pixels wide: rows of no bytes, into no buffer at all.
TEST(DecoderBounds, ZeroWidthPageWritesNothing) {
    faxtest::FaxFileBuilder b;
    b.page().size(0, 3).add(faxtest::short_tag(259, 3)).strips = {
        faxtest::BitWriter().row({0, 0, 5}).row({4}).row({0}).bytes()};
    faxtest::TestImage image(b.bytes());
    ASSERT_EQ(image.status, RC_OK);
    EXPECT_EQ(M.read_rows(image.handle, nullptr, 3, 0, 0, nullptr), RC_OK);
    EXPECT_EQ(M.set_row(image.handle, 2), RC_OK);
    EXPECT_EQ(M.read_rows(image.handle, nullptr, 1, 0, 0, nullptr), RC_OK);
}

}  // namespace
