// Runs a program and reports its peak memory by the Windows process
// counters, for the Wine test that holds faxread.exe to its memory bound:
//   peak_memory PROGRAM [ARGUMENT...]   the program's output goes to our
//                                       standard error; standard output gets
//                                       "exit N peak-working-set BYTES
//                                       peak-private BYTES samples N"
//   peak_memory --allocate MIB          touches MIB MiB and holds them a
//                                       moment: a run whose peak is known
// Wine reads a process's counters from Linux's figures for it while it
// runs and gives zeros once it has exited, so the counters are sampled
// every millisecond of the run as well as read at its end (which on Windows
// holds the whole run's peaks). The working set's peak is the kernel's own
// high-water mark: only growth in the last sample's millisecond can be
// missed. Wine's "peak" private bytes are the private bytes resident at the
// sample, so their figure is the highest sample.
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

struct Peaks {
    SIZE_T workingSet = 0, privateBytes = 0;
    unsigned samples = 0;

    void sample(HANDLE process) {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        if (!GetProcessMemoryInfo(process, &counters, sizeof counters)) return;
        ++samples;
        if (counters.PeakWorkingSetSize > workingSet) workingSet = counters.PeakWorkingSetSize;
        if (counters.PeakPagefileUsage > privateBytes) privateBytes = counters.PeakPagefileUsage;
    }
};

class OwnedHandle {
  public:
    explicit OwnedHandle(HANDLE h = nullptr) : handle_(h) {}
    OwnedHandle(const OwnedHandle &) = delete;
    OwnedHandle &operator=(const OwnedHandle &) = delete;
    ~OwnedHandle() {
        if (handle_) CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

class ArgumentList {
  public:
    ArgumentList() : argv_(CommandLineToArgvW(GetCommandLineW(), &argc_)) {}
    ArgumentList(const ArgumentList &) = delete;
    ArgumentList &operator=(const ArgumentList &) = delete;
    ~ArgumentList() { LocalFree(argv_); }
    int count() const { return argv_ ? argc_ : 0; }
    const wchar_t *operator[](int i) const { return argv_[i]; }

  private:
    int argc_ = 0;
    wchar_t **argv_;
};

// One argument as the child's CommandLineToArgvW will split it back.
void append_quoted(std::wstring &line, const wchar_t *argument) {
    if (!line.empty()) line += L' ';
    if (*argument && !std::wcspbrk(argument, L" \t\n\v\"")) {
        line += argument;
        return;
    }
    line += L'"';
    for (const wchar_t *c = argument;; ++c) {
        size_t backslashes = 0;
        for (; *c == L'\\'; ++c) ++backslashes;
        if (!*c) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        line.append(*c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        line += *c;
    }
    line += L'"';
}

// A copy of one of our standard handles that the child inherits.
HANDLE inheritable(DWORD which) {
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(which), GetCurrentProcess(), &copy, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
    return copy;
}

int run_and_measure(const ArgumentList &args) {
    std::wstring line;
    for (int i = 1; i < args.count(); ++i) append_quoted(line, args[i]);
    OwnedHandle input(inheritable(STD_INPUT_HANDLE)), output(inheritable(STD_ERROR_HANDLE));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = startup.hStdError = output.get();
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
        std::fprintf(stderr, "peak_memory: cannot start %ls (error %lu)\n", args[1], GetLastError());
        return 2;
    }
    OwnedHandle process(child.hProcess), thread(child.hThread);
    Peaks peaks;
    do peaks.sample(process.get());
    while (WaitForSingleObject(process.get(), 1) == WAIT_TIMEOUT);
    peaks.sample(process.get());
    DWORD status = 0;
    GetExitCodeProcess(process.get(), &status);
    std::printf("exit %lu peak-working-set %llu peak-private %llu samples %u\n", status,
                static_cast<unsigned long long>(peaks.workingSet), static_cast<unsigned long long>(peaks.privateBytes),
                peaks.samples);
    return 0;
}

int allocate_and_hold(const wchar_t *mebibytes) {
    // Straight from the system, so that no compiler can see the block unused.
    const size_t bytes = size_t(std::wcstoul(mebibytes, nullptr, 10)) << 20;
    void *block = VirtualAlloc(nullptr, bytes ? bytes : 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!block) return 1;
    std::memset(block, 1, bytes);
    Sleep(100);
    VirtualFree(block, 0, MEM_RELEASE);
    return 0;
}

}  // namespace

int main() {
    ArgumentList args;
    if (args.count() == 3 && std::wcscmp(args[1], L"--allocate") == 0) return allocate_and_hold(args[2]);
    if (args.count() < 2) {
        std::fprintf(stderr, "usage: peak_memory PROGRAM [ARGUMENT...] | --allocate MIB\n");
        return 2;
    }
    return run_and_measure(args);
}
