// The host file routines faxread hands the module: stdio underneath.
#pragma once

#include <stdint.h>

#include <cstdio>
#include <string>

#include "Fax/Fax.h"
#include "io/file_window.h"

// What the module's file value stands for. The module reads a page a few
// bytes at a time and moves between them: the window serves those.
struct HostFile {
    explicit HostFile(std::FILE *f) : stream(f), window(f) {}
    std::FILE *stream;
    FileWindow window;
    uint32_t shortReads = 0;  // reads that delivered fewer bytes than asked
};

// open takes the address of a zero-terminated path as fileSpec.
const IoProcs &stdio_procs();

inline FaxValue file_spec(const std::string &path) { return reinterpret_cast<FaxValue>(path.c_str()); }
inline HostFile *host_file(FaxValue file) { return reinterpret_cast<HostFile *>(file); }
