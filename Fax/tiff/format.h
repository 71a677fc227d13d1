// The numbers of the fax file format, named once for every layer: record
// sizes, tag numbers, field types and the tag values the module tells apart.
#pragma once

#include <stdint.h>

namespace fax {

// The file header: the marker, two bytes never read, the first directory.
constexpr uint16_t kFaxMarker = 0x4646;  // "FF"
constexpr uint32_t kFileHeaderSize = 8;
constexpr uint32_t kFirstDirectoryAt = 4;

// A directory: its entry count, the entries, the link to the next one.
constexpr uint32_t kEntryCountSize = 2;
constexpr uint32_t kDirectoryEntrySize = 12;
constexpr uint32_t kLinkSize = 4;

enum FieldType : uint16_t { kTypeShort = 3, kTypeLong = 4 };

enum Tag : uint16_t {
    kTagSubfileType = 255,
    kTagImageWidth = 256,
    kTagImageLength = 257,
    kTagBitsPerSample = 258,
    kTagCompression = 259,
    kTagPhotometric = 262,
    kTagThreshholding = 263,
    kTagFillOrder = 266,
    kTagStripOffsets = 273,
    kTagSamplesPerPixel = 277,
    kTagRowsPerStrip = 278,
    kTagStripByteCounts = 279,
    kTagMinSampleValue = 280,
    kTagMaxSampleValue = 281,
    kTagXResolution = 282,
    kTagYResolution = 283,
    kTagPlanarConfig = 284,
    kTagT4Options = 292,
    kTagT6Options = 293,
    kTagResolutionUnit = 296,
    kTagPredictor = 317,
    kTagColorMap = 320,
};

// Compression: 1 to 5 are accepted, and PackBits.
constexpr uint32_t kCompressionNone = 1;
constexpr uint32_t kCompressionLzw = 5;
constexpr uint32_t kCompressionPackBits = 32773;

// PhotometricInterpretation: 0 to 3 are accepted.
constexpr uint32_t kWhiteIsZero = 0;
constexpr uint32_t kBlackIsZero = 1;
constexpr uint32_t kPalette = 3;

constexpr uint32_t kFillOrderHighBitFirst = 1;
constexpr uint32_t kFillOrderLowBitFirst = 2;

constexpr uint32_t kPlanarContiguous = 1;
constexpr uint32_t kPlanarSeparate = 2;

constexpr uint32_t kPredictorNone = 1;
constexpr uint32_t kPredictorHorizontal = 2;

constexpr uint32_t kResolutionInch = 2;

// Every value in the file is little-endian.
inline uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t *p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace fax
