// A page's tag directory, parsed into its TiffHeader.
#pragma once

#include <stdint.h>

#include "Fax/Fax.h"
#include "Fax/host_file.h"

namespace fax {

struct DirectoryEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
};

enum FieldType : uint16_t { kTypeShort = 3, kTypeLong = 4 };

// More strips than any page can use: 65,535 rows, three planes.
constexpr uint32_t kMaxStripValues = 3u * 65535u;

void set_tag_defaults(TiffHeader &tiff);
// Parses the directory at the file's current position into tiff.
int32_t read_directory(const HostFile &host, TiffHeader &tiff, uint32_t baseOffset);
int32_t apply_tag(const HostFile &host, TiffHeader &tiff, uint32_t *position, uint32_t baseOffset);
int32_t read_entry(const HostFile &host, uint32_t *position, DirectoryEntry &entry);
// A new block of count 32-bit values read from position, or 0.
FaxHandle load_values(const HostFile &host, uint32_t position, uint32_t count, uint16_t type);
void widen_values(uint32_t *values, uint32_t count);
// Frees the value arrays the record names and clears their handles.
void release_value_arrays(TiffHeader &tiff);

}  // namespace fax
