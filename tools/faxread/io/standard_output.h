// Standard output as faxread writes its reports and lists: every write is
// checked, so that a full disk or a closed file fails the run with its
// cause, and a reader that has gone (a broken pipe) ends it quietly once the
// temporary files are removed.
#pragma once

#include <stddef.h>

#include <string>

// FaxError "standard output: cannot write: CAUSE" when it cannot.
void write_stdout(const void *data, size_t n);
void write_stdout(const std::string &text);
// What stdio still holds, out; FaxError as above, also for an earlier
// unchecked write (printf) that failed.
void flush_stdout();
