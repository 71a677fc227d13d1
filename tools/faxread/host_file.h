// The host file routines faxread hands the module: stdio underneath.
#pragma once

#include <stdint.h>

#include <string>

#include "Fax/Fax.h"

// What the module's file value stands for.
struct HostFile {
    void *stream;          // FILE*
    uint32_t shortReads;   // reads that delivered fewer bytes than asked
};

// open takes the address of a zero-terminated path as fileSpec.
const IoProcs &stdio_procs();

inline FaxValue file_spec(const std::string &path) { return reinterpret_cast<FaxValue>(path.c_str()); }
inline HostFile *host_file(FaxValue file) { return reinterpret_cast<HostFile *>(file); }
