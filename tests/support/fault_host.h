// A lean host file for fuzzing and for the hostile-file and truncation
// tests: counts its calls, logs nothing, and fails on a plan.
#pragma once

#include <stdint.h>

#include "Fax/Fax.h"
#include "tests/support/sparse_file.h"

namespace faxtest {

// Read and seek counts start at 1 for the first call; 0 turns a fault off.
struct HostFaults {
    bool failOpen = false;      // the host's open routine fails (a reopen)
    uint32_t failReadOnce = 0;  // this read gives -1
    uint32_t failReadFrom = 0;  // this read and every later one give -1
    uint32_t shortReads = 0;    // no read delivers more than this many bytes
    uint32_t overClaimAt = 0;   // this read delivers half and claims all it was asked
    uint32_t failSeekAt = 0;    // this seek does not move and gives all ones
};

class FaultHost {
public:
    // The file's bytes; the host keeps the address, not a copy.
    explicit FaultHost(const SparseFile &file) : file_(file) {}
    FaultHost(const FaultHost &) = delete;
    FaultHost &operator=(const FaultHost &) = delete;

    static const IoProcs *procs();
    FaxValue file_spec() const { return reinterpret_cast<FaxValue>(this); }
    // The value a host hands VXDLinit_image: the file open at position 0.
    FaxValue open_file();

    const SparseFile &file() const { return file_; }

    HostFaults faults;

    uint32_t opens = 0;      // successful calls of open, the first one included
    uint32_t closes = 0;
    uint32_t badCloses = 0;  // closes of a file that was not open
    uint32_t reads = 0;
    uint32_t seeks = 0;
    uint64_t bytesRead = 0;  // delivered, over all reads
    bool isOpen = false;
    uint32_t position = 0;

private:
    int32_t read(void *dest, uint32_t count);
    uint32_t seek(uint32_t offset, int32_t origin);

    static int32_t FAX_CDECL do_open(FaxValue fileSpec, int32_t mode, FaxValue *file);
    static void FAX_CDECL do_close(FaxValue file);
    static int32_t FAX_CDECL do_read(FaxValue file, void *dest, uint32_t count);
    static uint32_t FAX_CDECL do_seek(FaxValue file, uint32_t offset, int32_t origin);

    const SparseFile &file_;
};

}  // namespace faxtest
