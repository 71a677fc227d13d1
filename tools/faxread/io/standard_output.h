// Standard output as faxread writes its reports and lists: every write is
// checked, so that a full disk or a closed file fails the run with its
// cause, and a reader that has gone (a broken pipe) ends it quietly once the
// temporary files are removed.
#pragma once

#include <stddef.h>

#include <string>

// A buffer for standard output where the C library would leave it without:
// Windows' leaves a console or NUL unbuffered, and its printf then writes a
// byte a call. Each command flushes its report file by file.
void buffer_stdout();
// FaxError "standard output: cannot write: CAUSE" when it cannot.
void write_stdout(const void *data, size_t n);
void write_stdout(const std::string &text);
// What stdio still holds, out; FaxError as above, also for an earlier
// unchecked write (printf) that failed.
void flush_stdout();
