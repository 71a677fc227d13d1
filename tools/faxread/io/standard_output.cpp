#include "io/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/errors.h"
#include "io/temp_files.h"

#if !defined(_WIN32)
#include <poll.h>
#include <unistd.h>
#endif

namespace {

// A pipe whose reader has gone reports an error to poll, whatever write failed earlier.
bool reader_gone() {
#if defined(_WIN32)
    return false;
#else
    struct pollfd p {};
    p.fd = STDOUT_FILENO;
    return poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
#endif
}

[[noreturn]] void fail_stdout(int cause) {
    if (cause == EPIPE || reader_gone()) exit_for_broken_pipe();
    throw FaxError(std::string("standard output: cannot write: ") + std::strerror(cause ? cause : EIO));
}

}  // namespace

void buffer_stdout() {
#if defined(_WIN32)
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
#endif
}

void write_stdout(const void *data, size_t n) {
    errno = 0;
    if (n && std::fwrite(data, 1, n, stdout) != n) fail_stdout(errno);
}

void write_stdout(const std::string &text) { write_stdout(text.data(), text.size()); }

// An earlier write that failed unchecked (printf) left its cause in errno.
void flush_stdout() {
    int earlier = errno;
    errno = 0;
    bool failed = std::fflush(stdout) != 0;
    int cause = errno ? errno : earlier;
    if (failed || std::ferror(stdout)) fail_stdout(cause);
}
