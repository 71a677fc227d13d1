#include "io/temp_files.h"

#include "io/file_names.h"
#include "io/removable_files.h"

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#define current_pid _getpid
#else
#include <signal.h>
#include <stdio.h>
#include <unistd.h>
#define current_pid getpid
#endif

namespace {

constexpr int kInterruptedExit = 130;

struct Registry {
    std::mutex mutex;
    // Held by whoever works on the paths: a thread in a call below, or the
    // cleanup, which takes it for good. A signal handler (where no thread
    // could be started to wait for signals) cannot wait for the mutex: it
    // takes this flag or leaves its signal pending for the holder.
    std::atomic<bool> busy{false};
    std::atomic<int> pendingSignal{0};
    std::set<std::string> paths;
};

Registry &registry() {
    static Registry *r = new Registry;  // outlives every thread, even at exit
    return *r;
}

struct Hook {
    std::mutex mutex;
    std::function<void()> run;
};

Hook &hook() {
    static Hook *h = new Hook;  // outlives every thread, even at exit
    return *h;
}

// The run's own last words (its manifest put in place), before the files go.
void run_interrupt_hook() {
    Hook &h = hook();
    h.mutex.lock();  // held for good: the process is ending
    try {
        if (h.run) h.run();
    } catch (const std::exception &) {
    }
}

int exit_status_for(int signal) {
#if defined(_WIN32)
    (void)signal;
    return kInterruptedExit;
#else
    if (signal == SIGHUP) return 128 + SIGHUP;
    if (signal == SIGQUIT) return 128 + SIGQUIT;
    return kInterruptedExit;
#endif
}

// The paths are gone and nothing is created after: the flag is never given back.
void remove_all_held() {
    for (const std::string &p : registry().paths) std::remove(p.c_str());
}

bool take_busy() {
    bool expected = false;
    return registry().busy.compare_exchange_strong(expected, true);
}

// No stream is flushed: a worker may hold one, blocked on a full pipe.
[[noreturn]] void remove_all_and_exit(int signal) {
    run_interrupt_hook();
    Registry &r = registry();
    r.mutex.lock();
    while (!take_busy()) std::this_thread::yield();
    remove_all_held();
    std::_Exit(exit_status_for(signal));
}

// A call's hold on the registry; a signal that came meanwhile is acted on
// when it is given back.
class RegistryHold {
public:
    RegistryHold() : lock_(registry().mutex) {
        while (!take_busy()) std::this_thread::yield();
    }
    ~RegistryHold() {
        Registry &r = registry();
        r.busy = false;
        if (int signal = r.pendingSignal.load()) {
            if (take_busy()) {
                remove_all_held();
                std::_Exit(exit_status_for(signal));
            }
        }
    }
    RegistryHold(const RegistryHold &) = delete;
    RegistryHold &operator=(const RegistryHold &) = delete;

private:
    std::lock_guard<std::mutex> lock_;
};

#if defined(_WIN32)
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    remove_all_and_exit(0);
}
#else
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Signals are taken by one thread with sigwait, so the cleanup may lock
// and call anything, unlike a signal handler.
void watch_signals(sigset_t signals) {
    int received = 0;
    while (sigwait(&signals, &received) != 0) {
    }
    remove_all_and_exit(received);
}

// Where no thread can be started to wait: unlink and _exit are safe in a handler.
void on_ending_signal(int signal) {
    Registry &r = registry();
    r.pendingSignal = signal;
    if (!take_busy()) return;  // the holder acts on it
    remove_all_held();
    _exit(exit_status_for(signal));
}

void handle_in_place(const sigset_t &signals) {
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigfillset(&action.sa_mask);
    for (int s : kEndingSignals) sigaction(s, &action, nullptr);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}
#endif

#if !defined(O_BINARY)
#define O_BINARY 0
#endif

bool rename_no_replace(const std::string &from, const std::string &to) {
#if defined(_WIN32)
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0 || ((errno = EEXIST), false);
#else
    if (link(from.c_str(), to.c_str()) != 0) return false;
    std::remove(from.c_str());
    return true;
#endif
}

}  // namespace

// try_lock in steps, not try_lock_for: ThreadSanitizer sees only the first.
bool lock_within_seconds(std::mutex &m) {
    for (int step = 0; step < 200; ++step) {
        if (m.try_lock()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

InterruptHook::InterruptHook(std::function<void()> run) {
    std::lock_guard<std::mutex> lock(hook().mutex);
    hook().run = std::move(run);
}

InterruptHook::~InterruptHook() {
    std::lock_guard<std::mutex> lock(hook().mutex);
    hook().run = nullptr;
}

void install_interrupt_cleanup() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    // A write to a reader that has gone fails with EPIPE, for the writer to
    // clean up before it ends.
    signal(SIGPIPE, SIG_IGN);
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : kEndingSignals) sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        std::thread(watch_signals, signals).detach();
    } catch (const std::system_error &) {
        handle_in_place(signals);
    }
#endif
}

void exit_for_broken_pipe() {
    Registry &r = registry();
    r.mutex.lock();
    while (!take_busy()) std::this_thread::yield();
    remove_all_held();
#if defined(_WIN32)
    std::_Exit(1);
#else
    signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    raise(SIGPIPE);
    std::_Exit(128 + SIGPIPE);
#endif
}

std::FILE *create_temp_file(const std::string &path) {
    Registry &r = registry();
    RegistryHold hold;
    std::FILE *f = create_removable(path);
    if (!f) return nullptr;
    r.paths.insert(path);
    return f;
}

bool rename_temp_file(const std::string &path, const std::string &final, bool noReplace) {
    Registry &r = registry();
    RegistryHold hold;
    bool ok;
    if (noReplace) {
        ok = rename_no_replace(path, final);
    } else {
        std::error_code error;
        std::filesystem::rename(path_of(path), path_of(final), error);
        ok = !error;
        if (error) errno = error.value();
    }
    if (ok) r.paths.erase(path);
    return ok;
}

void remove_temp_file(const std::string &path) {
    Registry &r = registry();
    RegistryHold hold;
    std::remove(path.c_str());
    r.paths.erase(path);
}

std::string system_temp_name(const std::string &purpose) {
    static std::atomic<unsigned> counter{0};
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) folder = ".";
    return name_of(folder / path_of("faxread-" + purpose + "-" + std::to_string(current_pid()) + "-" +
                                    std::to_string(counter++)));
}

std::FILE *open_scratch_file(const std::string &purpose) {
    std::string path = system_temp_name(purpose);
#if defined(_WIN32)
    // Windows removes it as its last handle closes, as the process ends.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_BINARY | _O_TEMPORARY | _O_SHORT_LIVED, 0666);
#else
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) unlink(path.c_str());
#endif
    if (fd < 0) return nullptr;
    std::FILE *f = fdopen(fd, "w+b");
    if (!f) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return f;
}
