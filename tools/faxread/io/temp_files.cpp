#include "io/temp_files.h"

#include "io/file_names.h"

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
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

// Holds the registry for good: nothing is created after the files are gone.
// No stream is flushed: a worker may hold one, blocked on a full pipe.
[[noreturn]] void remove_all_and_exit() {
    Hook &h = hook();
    h.mutex.lock();
    if (h.run) h.run();
    Registry &r = registry();
    r.mutex.lock();
    for (const std::string &p : r.paths) std::remove(p.c_str());
    std::_Exit(kInterruptedExit);
}

#if defined(_WIN32)
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    remove_all_and_exit();
}
#else
// Interrupts are taken by one thread with sigwait, so the cleanup may lock
// and call anything, unlike a signal handler.
void watch_interrupts(sigset_t signals) {
    int received = 0;
    while (sigwait(&signals, &received) != 0) {
    }
    remove_all_and_exit();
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
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(watch_interrupts, signals).detach();
#endif
}

std::FILE *create_temp_file(const std::string &path) {
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_BINARY, 0666);
    if (fd < 0) return nullptr;
    std::FILE *f = fdopen(fd, "w+b");
    if (!f) {
        int saved = errno;
        close(fd);
        std::remove(path.c_str());
        errno = saved;
        return nullptr;
    }
    r.paths.insert(path);
    return f;
}

bool rename_temp_file(const std::string &path, const std::string &final, bool noReplace) {
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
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
    std::lock_guard<std::mutex> lock(r.mutex);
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
