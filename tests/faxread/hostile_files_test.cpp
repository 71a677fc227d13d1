// faxread on the hostile files (tests/support/hostile_files.h): each file
// is told about and audited (every page decoded, nothing written), within an
// address-space limit (outside the sanitizers, which reserve terabytes)
// and under a generous hang guard.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/faxread/harness.h"
#include "tests/support/hostile_files.h"

namespace {

using namespace fr;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const char kLimits[] = "timeout 120 ";
#else
const char kLimits[] = "timeout 120 prlimit --as=1073741824 -- ";
#endif

Outcome limited_faxread(const std::vector<std::string> &args) {
    std::string command = std::string(kLimits) + quoted(FAXREAD_PROGRAM);
    for (const std::string &a : args) command += " " + quoted(a);
    return shell(command);
}

class HostileFiles : public ::testing::TestWithParam<std::string> {};

TEST_P(HostileFiles, AreToldAboutAndDecoded) {
    ScratchDir dir;
    fs::path file = dir / "hostile.fax";
    ASSERT_TRUE(faxtest::hostile_file(GetParam()).file.write(file.string()));
    Outcome info = limited_faxread({"info", file.string()});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find(": fax file, "), std::string::npos) << info.out;
    // A page that decodes short is a finding of the audit (1), not a failure.
    Outcome check = limited_faxread({"check", file.string()});
    EXPECT_TRUE(check.exitCode == 0 || check.exitCode == 1) << check.exitCode << check.err;
    EXPECT_EQ(check.err.find("Sanitizer"), std::string::npos) << check.err;
    EXPECT_EQ(check.err.find("runtime error:"), std::string::npos) << check.err;
}

// Every bounded file but the chain of 100,000 empty directories: libtiff,
// which faxread asks for each page's text tags, cannot read an empty
// directory and walks the chain again from its start for every later page.
std::vector<std::string> files_faxread_bounds() {
    std::vector<std::string> names = faxtest::bounded_hostile_files();
    names.erase(std::remove(names.begin(), names.end(), "empty-directory-chain"), names.end());
    return names;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, HostileFiles, ::testing::ValuesIn(files_faxread_bounds()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             std::string name = info.param;
                             for (char &c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
