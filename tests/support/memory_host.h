// An in-memory host file behind an IoProcs table: counts every call, logs
// reads and seeks, and fails on request.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "Fax/Fax.h"

class MemoryHost {
public:
    explicit MemoryHost(std::vector<uint8_t> bytes = {});

    // The IoProcs table every MemoryHost shares: `file` and `fileSpec` name
    // the host object.
    static const IoProcs *procs();
    FaxValue file_spec() const { return reinterpret_cast<FaxValue>(this); }
    // The value the host hands VXDLinit_image: an open file at position 0.
    FaxValue open_file();

    std::vector<uint8_t> bytes;

    // Call counts.
    int opens = 0;
    int closes = 0;
    int reads = 0;
    int seeks = 0;
    uint32_t position = 0;
    bool isOpen = false;

    struct Call {
        char op;  // 'o'pen, 'c'lose, 'r'ead, 's'eek
        uint32_t a = 0;  // read: position; seek: offset
        uint32_t b = 0;  // read: count asked; seek: origin
        int64_t result = 0;
    };
    std::vector<Call> calls;
    // The seeks with origin 0, their targets in order.
    std::vector<uint32_t> absolute_seeks() const;
    std::vector<Call> reads_only() const;

    // Failures on request.
    bool failOpen = false;
    FaxValue valueWrittenOnFailedOpen = 0;
    // The file appears to end here: reads past it deliver what lies before.
    uint32_t endAt = UINT32_MAX;
    // From the n-th read on (1 = the first), read returns -1; 0: never.
    int failReadFrom = 0;
    // Closes of a file value that was not open.
    int badCloses = 0;

private:
    static int32_t FAX_CDECL do_open(FaxValue fileSpec, int32_t mode, FaxValue *file);
    static void FAX_CDECL do_close(FaxValue file);
    static int32_t FAX_CDECL do_read(FaxValue file, void *dest, uint32_t count);
    static uint32_t FAX_CDECL do_seek(FaxValue file, uint32_t offset, int32_t origin);
};
