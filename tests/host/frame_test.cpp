// The module frame: version, messages, the entry points that do no work.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "tests/support/module_api.h"

namespace {

const FaxModule &M = fax_module();

TEST(Frame, VersionTextIsConstant) {
    const char *a = M.get_ver();
    EXPECT_STREQ(a, "FAX File Reader V1.0");
    EXPECT_EQ(a, M.get_ver());
}

TEST(Frame, PrintStoresItsMessage) {
    EXPECT_EQ(M.print(0, 0, 0, 0), RC_NO_PRINT);
    EXPECT_EQ(fax_last_message(), "Vexal Internal Error: Tried to print FAX file from DLL.");
}

}  // namespace
