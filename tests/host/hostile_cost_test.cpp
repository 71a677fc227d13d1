// Hostile files cost what their data is worth: counted in host reads and
// bytes, which do not depend on the machine's speed.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fault_host.h"
#include "tests/support/hostile_files.h"
#include "tests/support/module_api.h"

namespace {

const FaxModule &M = fax_module();

// Each row stops skipping 0 bits at its bound of 16,384 fill bits, inside
// the one buffer its strip switch reads: one read of 4096 bytes a strip, not
// the whole run of zeros again.
TEST(HostileCost, StripsOverOneRunOfZerosReadOneBufferEach) {
    faxtest::HostileFile f = faxtest::strips_over_zeros();
    faxtest::FaultHost host(f.file);
    FaxHandle image = 0;
    ASSERT_EQ(M.init_image(host.file_spec(), &image, host.open_file(), 0, 0, faxtest::FaultHost::procs()), RC_OK);
    const uint32_t before = host.reads;
    const uint64_t bytesBefore = host.bytesRead;
    const uint32_t rowBytes = 216, chunk = 4096;
    std::vector<uint8_t> rows(static_cast<size_t>(rowBytes) * chunk, 0);
    for (uint32_t done = 0; done < faxtest::kStripsOverZeros; done += chunk) {
        uint32_t n = faxtest::kStripsOverZeros - done < chunk ? faxtest::kStripsOverZeros - done : chunk;
        ASSERT_EQ(M.read_rows(image, rows.data(), n, rowBytes, 0, nullptr), RC_OK);
        for (uint32_t i = 0; i < n * rowBytes; ++i) ASSERT_EQ(rows[i], 0xFF) << "row " << done + i / rowBytes;
    }
    EXPECT_LE(host.reads - before, faxtest::kStripsOverZeros + 1);
    EXPECT_LE(host.bytesRead - bytesBefore, uint64_t{4096} * (faxtest::kStripsOverZeros + 1));
    EXPECT_EQ(M.close_image(image), RC_OK);
}

}  // namespace
