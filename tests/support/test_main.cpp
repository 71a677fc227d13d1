// The test programs' main: GoogleTest with a listener that fails the run
// when a test leaves a block of the module's memory alive or a lock held.
// Blocks handed to the host count until the host frees them.
#include <gtest/gtest.h>

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#include <tlhelp32.h>
#endif

#include "tests/support/module_api.h"

namespace {

class BlocksAndLocksListener : public ::testing::EmptyTestEventListener {
public:
    bool leaked() const { return leaked_; }

private:
    void OnTestStart(const ::testing::TestInfo &) override { blocks_ = fax_live_blocks(); }

    void OnTestEnd(const ::testing::TestInfo &test) override {
        fax_fail_allocation(0);
        const uint32_t blocks = fax_live_blocks(), locks = fax_open_locks();
        if (blocks == blocks_ && locks == 0) return;
        std::fprintf(stderr, "%s.%s: %d blocks more than before it and %u locks held at its end\n",
                     test.test_suite_name(), test.name(), static_cast<int>(blocks - blocks_), locks);
        leaked_ = true;
    }

    uint32_t blocks_ = 0;
    bool leaked_ = false;
};

#if defined(_WIN32)
bool other_threads_alive() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return true;
    const DWORD process = GetCurrentProcessId(), self = GetCurrentThreadId();
    bool found = false;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more && !found; more = Thread32Next(snapshot, &entry))
        found = entry.th32OwnerProcessID == process && entry.th32ThreadID != self;
    CloseHandle(snapshot);
    return found;
}

// GoogleTest's Windows thread-locals (SCOPED_TRACE, failure reporters) leave
// a watcher thread blocked on the main thread. On a normal exit Wine 8 stops
// that thread while the DLLs detach, and on a loaded machine a second signal
// now and then meets it in the middle of stopping: ntdll's handler faults and
// the whole process dies of SIGSEGV after its tests have passed. The verdict
// is known and the output flushed by now, so such a process ends at once.
[[noreturn]] void end_without_teardown(int status) {
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    ExitProcess(static_cast<UINT>(status));
}
#endif

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    fax_module();
    auto *listener = new BlocksAndLocksListener;
    ::testing::UnitTest::GetInstance()->listeners().Append(listener);  // owned by GoogleTest
    const int status = RUN_ALL_TESTS() != 0 || listener->leaked() ? 1 : 0;
#if defined(_WIN32)
    if (other_threads_alive()) end_without_teardown(status);
#endif
    return status;
}
