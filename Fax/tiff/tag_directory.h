// A page's tag directory, parsed into its TiffHeader.
#pragma once

#include <stdint.h>

#include "Fax/Fax.h"
#include "Fax/host_file.h"

namespace fax {

// Parses the directory at the file's current position into tiff.
int32_t read_directory(const HostFile &host, TiffHeader &tiff, uint32_t baseOffset);

// Frees the value arrays the record names and clears their handles.
void release_value_arrays(TiffHeader &tiff);

// A page's record that owns the value arrays it names, until it hands them
// over to the image.
class PageRecord {
public:
    PageRecord();
    ~PageRecord() { release_value_arrays(tiff); }
    PageRecord(const PageRecord &) = delete;
    PageRecord &operator=(const PageRecord &) = delete;

    // The arrays are the receiver's from now on.
    void hand_over();

    TiffHeader tiff;
};

}  // namespace fax
