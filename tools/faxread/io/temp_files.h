// Every temporary file faxread has made and not yet renamed or removed, so
// that a signal that ends the process removes them all first: an interrupt
// (Ctrl-C, SIGINT, SIGTERM) ends it with status 130, a hang-up (SIGHUP) with
// 129, SIGQUIT with 131, and a reader of standard output that has gone
// (SIGPIPE) quietly, as if by that signal.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

// Starts watching for those signals; call once before any worker starts.
void install_interrupt_cleanup();
// Removes every temporary file and ends the process as a broken pipe does.
[[noreturn]] void exit_for_broken_pipe();

// What a run does on an interrupt before the temporary files go, such as
// putting in place the manifest of the files done; one at a time, in place
// while the guard lives. It runs on the thread that takes the interrupt.
class InterruptHook {
public:
    explicit InterruptHook(std::function<void()> hook);
    ~InterruptHook();
    InterruptHook(const InterruptHook &) = delete;
    InterruptHook &operator=(const InterruptHook &) = delete;
};

// Locks m if it comes free within a couple of seconds: on an interrupt, a
// worker that holds it may be blocked for good on a full pipe.
bool lock_within_seconds(std::mutex &m);

// Creates the file, which must not exist, for writing and registers it.
// Null with errno set when it cannot.
std::FILE *create_temp_file(const std::string &path);
// Renames a registered file over final, or (noReplace) only where final does
// not exist; false with errno set when it fails. The file stays registered then.
bool rename_temp_file(const std::string &path, const std::string &final, bool noReplace);
// Removes a registered file.
void remove_temp_file(const std::string &path);
// A fresh name in the system's temporary folder, for stdin and stdout copies.
std::string system_temp_name(const std::string &purpose);
// A nameless file in the system's temporary folder for data a run keeps
// aside, gone when closed or when the process ends however it ends: no
// signal, crash or kill leaves it behind. Null with errno set when it cannot.
std::FILE *open_scratch_file(const std::string &purpose);
