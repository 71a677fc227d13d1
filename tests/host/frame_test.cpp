// The module frame: version, messages, the entry points that do no work.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fax_builder.h"
#include "tests/support/memory_host.h"
#include "tests/support/module_api.h"
#include "tests/support/test_image.h"

namespace {

using namespace faxtest;

const FaxModule &M = fax_module();

const char kReadText[] = "Error reading from file.";
const char kPrintText[] = "Vexal Internal Error: Tried to print FAX file from DLL.";
const char kHandleText[] = "Invalid image handle.";

// Runs f on a new thread, on which nothing has failed yet, and waits for it.
template <typename F>
auto on_fresh_thread(F f) -> decltype(f()) {
    decltype(f()) result{};
    std::thread t([&] { result = f(); });
    t.join();
    return result;
}

// Stores ERR_READ on this thread: the file ends inside its 8-byte header.
void fail_with_read_error() {
    MemoryHost host({'F', 'F', 42});
    FaxHandle handle = 0;
    ASSERT_EQ(M.init_image(host.file_spec(), &handle, host.open_file(), 0, 0, MemoryHost::procs()), RC_READ_ERROR);
}

std::vector<uint8_t> one_page_file() {
    FaxFileBuilder b;
    b.page().size(8, 1).strips = {{0x00, 0x00}};
    return b.bytes();
}

TEST(Frame, VersionTextIsConstant) {
    const char *a = M.get_ver();
    EXPECT_STREQ(a, "FAX File Reader V1.0");
    EXPECT_EQ(a, M.get_ver());
}

TEST(Frame, PrintStoresItsMessage) {
    EXPECT_EQ(M.print(0, 0, 0, 0), RC_NO_PRINT);
    EXPECT_EQ(fax_last_message(), kPrintText);
}

TEST(ErrorString, EmptyOnAThreadWithoutFailures) {
    M.print(0, 0, 0, 0);  // a failure elsewhere must not show
    struct Seen {
        int32_t status;
        std::string text;
    };
    Seen seen = on_fresh_thread([] {
        char text[64];
        std::memset(text, 'X', sizeof text);
        int32_t status = M.error_string(text, sizeof text);
        return Seen{status, text};
    });
    EXPECT_EQ(seen.status, RC_OK);
    EXPECT_EQ(seen.text, "");
}

TEST(ErrorString, CutsTheTextToTheBuffer) {
    fail_with_read_error();
    char text[16];
    std::memset(text, 'X', sizeof text);
    EXPECT_EQ(M.error_string(text, 10), RC_OK);
    EXPECT_EQ(std::string(text, 10), std::string("Error rea\0", 10));
    EXPECT_EQ(text[10], 'X') << "wrote past the buffer's size";
}

TEST(ErrorString, TinyBuffers) {
    fail_with_read_error();
    char text[4] = {'X', 'X', 'X', 'X'};
    EXPECT_EQ(M.error_string(text, 0), RC_OK);
    EXPECT_EQ(std::string(text, 4), "XXXX") << "size 0 writes nothing";
    EXPECT_EQ(M.error_string(text, 1), RC_OK);
    EXPECT_EQ(std::string(text, 4), std::string("\0XXX", 4)) << "size 1 writes only the zero";
}

TEST(ErrorString, ASuccessKeepsTheLastFailure) {
    fail_with_read_error();
    {
        TestImage image(one_page_file());
        ASSERT_EQ(image.status, RC_OK);
        EXPECT_EQ(M.img_name(image.handle, 0), RC_OK);
    }
    EXPECT_EQ(M.set_ext(3, "plq"), RC_OK);
    EXPECT_EQ(fax_last_message(), kReadText);
}

TEST(Frame, EscapeAndRenderStoreNothing) {
    std::string fresh = on_fresh_thread([] {
        EXPECT_EQ(M.escape(1, 2, 3, 4), RC_UNSUPPORTED);
        EXPECT_EQ(M.render(1, 2, 3, 4), 0);
        return fax_last_message();
    });
    EXPECT_EQ(fresh, "");

    M.print(0, 0, 0, 0);
    EXPECT_EQ(M.escape(0, 0, 0, 0), RC_UNSUPPORTED);
    EXPECT_EQ(M.render(0, 0, 0, 0), 0);
    EXPECT_EQ(fax_last_message(), kPrintText);
}

TEST(Frame, SetExtAcceptsAnything) {
    M.print(0, 0, 0, 0);
    EXPECT_EQ(M.set_ext(0, ""), RC_OK);
    EXPECT_EQ(M.set_ext(-1, "*.plq"), RC_OK);
    EXPECT_EQ(fax_last_message(), kPrintText);
}

TEST(ImgName, ValidHandleLeavesItsSecondArgumentAlone) {
    TestImage image(one_page_file());
    ASSERT_EQ(image.status, RC_OK);
    // A host may pass an address there; the module must not write through it.
    std::vector<uint8_t> memory(64, 0x5A);
    uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(memory.data()));
    EXPECT_EQ(M.img_name(image.handle, address), RC_OK);
    EXPECT_EQ(memory, std::vector<uint8_t>(64, 0x5A));
    EXPECT_EQ(M.img_name(image.handle, address), RC_OK) << "the first call left the image locked or broken";
}

// Values no allocation ever returned (a freed handle would not do: the next
// allocation may hand the same value out again).
class ImgNameBadHandle : public ::testing::TestWithParam<FaxHandle> {};

TEST_P(ImgNameBadHandle, IsRejectedWithItsMessage) {
    M.print(0, 0, 0, 0);
    EXPECT_EQ(M.img_name(GetParam(), 0), RC_BAD_HANDLE);
    EXPECT_EQ(fax_last_message(), kHandleText);
}

INSTANTIATE_TEST_SUITE_P(NeverHandles, ImgNameBadHandle, ::testing::Values(0u, 12345u, 0xDEADBEECu));

// Two threads fail in different ways; neither sees the other's failure.
TEST(ErrorString, EachThreadSeesOnlyItsOwnFailure) {
    fail_with_read_error();

    std::mutex m;
    std::condition_variable cv;
    int failed = 0;
    // Both have failed before either reads its message.
    auto wait_for_both = [&] {
        std::unique_lock<std::mutex> lock(m);
        ++failed;
        cv.notify_all();
        cv.wait(lock, [&] { return failed == 2; });
    };
    std::string printer, handler;
    std::thread a([&] {
        M.print(0, 0, 0, 0);
        wait_for_both();
        printer = fax_last_message();
    });
    std::thread b([&] {
        M.img_name(0, 0);
        wait_for_both();
        handler = fax_last_message();
    });
    a.join();
    b.join();

    EXPECT_EQ(printer, kPrintText);
    EXPECT_EQ(handler, kHandleText);
    EXPECT_EQ(fax_last_message(), kReadText);
}

}  // namespace
