/*
 * Fax image reader module: the interface a host includes.
 *
 * On 32-bit Windows (fax.dll) every argument and record field is 32 bits
 * and every record sits at its fixed offsets. On 64-bit Linux (libfax.so)
 * the records are the same structs in their natural layout: host values and
 * addresses are pointer-sized, handles stay 32-bit.
 *
 * Valid C (C99 on) and C++ (C++98 on).
 *
 * How a host drives the module
 *
 * The file. The host opens the file itself and hands the open file value
 * to VXDLinit_image. From that call on the module owns it: it closes it
 * (IoProcs.close) when VXDLinit_image fails, at VXDLclose_keep and at
 * VXDLclose_image, and reopens it (IoProcs.open with fileSpec and mode 0)
 * at VXDLopen after a VXDLclose_keep. The host never closes it itself.
 * The IoProcs table must stay valid until VXDLclose_image. A file value of
 * 0 means no file, so open never delivers 0 for an open file. The file may
 * stand anywhere; baseOffset is where the fax data (its 8-byte header)
 * begins in it. Offsets in the data count from there, but for the link
 * from each page directory to the next, a position in the whole file.
 *
 * The file routines, called with the C convention: open returns 1 on
 * success; read returns the bytes read, -1 on an error; seek moves to
 * offset from the file's start (origin 0) or from the current position
 * (origin 1) and must return the new position from the file's start, so
 * that seek(file, 0, 1) tells the position without moving. The fourth
 * slot is never called.
 *
 * The call order: VXDLverify_img on the file's first two bytes (1: a fax
 * file); VXDLinit_image, which leaves the image at page 0, row 0;
 * VXDLbuildDIBhead for the page's width, height, page count and DIB
 * header; VXDLread_rows as often as wanted, each call going on where the
 * last one stopped. For another page: VXDLset_page, then VXDLset_row with
 * row 0, VXDLbuildDIBhead and VXDLread_rows. VXDLset_row moves to any row
 * of the current page. Between any two calls VXDLclose_keep gives the file
 * up and VXDLopen takes it back; VXDLopen puts the file at the current
 * page's first strip but keeps the row count, so to go on in the middle of
 * a page call VXDLset_row with the next row before VXDLread_rows. The
 * same holds after GetRawStripData, which leaves the file behind the
 * page's last strip. Once VXDLinit_image has succeeded, VXDLclose_image
 * ends the image on every path, failures too.
 *
 * Rows. Every page is decoded as one-dimensional Modified Huffman (T.4),
 * whatever its Compression tag says: VXDLinit_image and VXDLset_page also
 * take pages tagged 1, 2, 4, 5 or 32773, whose rows then come out as noise.
 * A host checks GetTiffHeader's compression (3) and t4Options (bit 0
 * clear) first. VXDLread_rows fills the host's buffer from its last row slot
 * backwards, rowBytes apart: the buffer is a bottom-up DIB, whose rows are
 * whole 32-bit words, (width + 31) / 32 * 4 bytes. One bit a pixel, the
 * first pixel in the most significant bit; on a page whose photometric is 0
 * or 1 (every fax page) a 1 bit is white, a 0 bit black; on one tagged 2 or
 * 3 the other way round, though the DIB header's two colours are black and
 * white all the same. Once a row of a page tagged 1 has been decoded,
 * GetTiffHeader reports its photometric as 0 until the page is parsed again.
 * byteOffset 0 decodes each row into its slot; any other value copies
 * rowBytes bytes of the decoded row from that byte on (zeros past its
 * end). progress may be null; its routine (standard convention) runs
 * between rows and returns 0 to stop the call with RC_CANCELLED; the rows
 * up to the stop are delivered and the next call goes on after them. The
 * routine may not call the module on the image being read: such calls give
 * RC_BAD_HANDLE.
 *
 * Blocks handed over become the host's, to free:
 * - the DIB header: ImageInfo.dibHeader is the address of a locked block;
 *   fax_global_handle of it, then fax_global_unlock and fax_global_free;
 * - GetRawStripData's result: the handle of an unlocked block holding
 *   *byteCount bytes (fax_global_lock to read it), then fax_global_free.
 * On Windows these are GlobalHandle, GlobalUnlock, GlobalLock, GlobalFree.
 * The value arrays whose handles GetTiffHeader copies out stay the
 * image's: never free them, and copy the record again after VXDLset_page,
 * which may free them (their handles may then name other blocks). The
 * records the host passes (IoProcs, ProgressInfo, ImageInfo) stay the
 * host's.
 *
 * Failures. A failing entry point returns a status other than RC_OK (a
 * null handle for GetRawStripData) and leaves its message for
 * VXDLerror_string on the calling thread; a later success does not clear
 * it. No message comes with RC_CANCELLED (the host's routine asked for
 * it), VXDLescape's RC_UNSUPPORTED, VXDLrender's 0 or VXDLverify_img's 0
 * (not a fax file): the text is then still the last failure's.
 *
 * Threads. The module starts no threads and takes no locks: an image is
 * used by one thread at a time (one image per thread); different images
 * may be read on different threads at once. Each thread has its own last
 * message.
 */
#ifndef FAX_FAX_H
#define FAX_FAX_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  define FAX_API   __stdcall
#  define FAX_CDECL __cdecl
#else
#  define FAX_API
#  define FAX_CDECL
#endif

#if defined(FAX_BUILDING_MODULE) && !defined(_WIN32)
#  define FAX_EXPORT __attribute__((visibility("default")))
#else
#  define FAX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. */
#define RC_OK          1
#define RC_BAD_FORMAT  2
#define RC_READ_ERROR  3
#define RC_OPEN_ERROR  4
#define RC_NO_PRINT    5
#define RC_NO_MEMORY   6
#define RC_BAD_HANDLE  8
#define RC_UNSUPPORTED 9
#define RC_BAD_PAGE    16
#define RC_CANCELLED   23

/* Message ids: string resources of the module. */
#define ERR_OPEN        1
#define ERR_READ        2
#define ERR_MEMORY      3
#define ERR_HANDLE      4
#define ERR_EOF         5
#define ERR_PRINT       6
#define ERR_HEADER      7
#define ERR_BYTE_ORDER  8
#define ERR_LINES       9
#define ERR_BITS        10
#define ERR_COMPRESSION 11
#define ERR_PHOTOMETRIC 12
#define ERR_PLANAR      13
#define ERR_PREDICTOR   14
#define ERR_PAGE        15
#define FILTER_STRING   1000

/* A host value or address: 32 bits on Windows, pointer-sized on Linux. */
typedef uintptr_t FaxValue;
/* A global memory handle: 32 bits on both targets. */
typedef uint32_t FaxHandle;

typedef int32_t  (FAX_CDECL *FaxOpenProc)(FaxValue fileSpec, int32_t mode, FaxValue *file);
typedef void     (FAX_CDECL *FaxCloseProc)(FaxValue file);
typedef int32_t  (FAX_CDECL *FaxReadProc)(FaxValue file, void *dest, uint32_t count);
/* origin 0: from the file's start; 1: from the current position. */
typedef uint32_t (FAX_CDECL *FaxSeekProc)(FaxValue file, uint32_t offset, int32_t origin);

typedef struct IoProcs {
    FaxOpenProc  open;
    FaxCloseProc close;
    FaxReadProc  read;
    void        *unused; /* never called by the module */
    FaxSeekProc  seek;
} IoProcs;

/* Returns 0 to stop the work, anything else to go on. */
typedef int32_t (FAX_API *FaxProgressProc)(FaxValue owner, uint32_t percent, FaxValue userData);

/* The routine is called once more than step bytes (rowBytes a row) have
   come since the last call, with done * 100 / total; done and pending are
   the module's running counts, which no call resets: 0 them to begin. */
typedef struct ProgressInfo {
    FaxProgressProc callback; /* null: no calls */
    uint32_t step;
    uint32_t total;           /* the bytes that make 100 percent */
    uint32_t done;
    uint32_t pending;
    FaxValue userData;        /* the routine's third argument */
    FaxValue owner;           /* its first */
} ProgressInfo;

/* The host's image description; the module writes five fields. */
typedef struct ImageInfo {
    uint32_t reserved0;
    void    *dibHeader;     /* locked BITMAPINFOHEADER and colour table */
    uint32_t cleared;       /* set to 0 */
    uint32_t width;
    uint32_t height;
    uint32_t reserved20[15];
    uint32_t pageCount;
} ImageInfo;

/* The parsed tag record of the current page, 160 bytes on both targets. */
typedef struct TiffHeader {
    uint16_t  marker;
    uint8_t   reserved2[2];
    uint32_t  subfileType;
    uint32_t  width;
    uint32_t  height;
    uint32_t  bitsPerSample;
    uint32_t  compression;
    uint32_t  stripsPerImage;
    uint32_t  stripOffset;
    FaxHandle stripOffsets;
    uint32_t  rowsPerStrip;
    uint32_t  stripByteCount;
    FaxHandle stripByteCounts;
    uint32_t  photometric;
    uint32_t  minSampleValue;
    uint32_t  maxSampleValue;
    uint16_t  threshholding;
    uint8_t   reserved62[10];
    uint32_t  fillOrder;
    uint32_t  xResolution[2]; /* numerator, denominator */
    uint32_t  yResolution[2];
    uint32_t  reserved92;
    uint32_t  reserved96;
    FaxHandle colorMap;
    uint8_t   reserved104[4];
    uint32_t  reserved108;
    uint32_t  reserved112;
    uint32_t  samplesPerPixel;
    uint32_t  planarConfig;
    uint8_t   reserved124[4];
    uint32_t  reserved128;
    uint32_t  bytesPerRow;
    uint32_t  resolutionUnit;
    uint32_t  reserved140;
    uint32_t  pageCount;
    uint32_t  t4Options;
    uint32_t  t6Options;
    uint32_t  predictor;
} TiffHeader;

/* The twenty entry points (Windows ordinals in the comments). */
FAX_EXPORT int32_t     FAX_API VXDLset_ext(int32_t value, const char *text);                 /* 2 */
FAX_EXPORT int32_t     FAX_API VXDLinit_image(FaxValue fileSpec, FaxHandle *handleOut,
                                              FaxValue file, uint32_t baseOffset,
                                              uint32_t ignored, const IoProcs *io);          /* 3 */
FAX_EXPORT int32_t     FAX_API VXDLclose_image(FaxHandle image);                             /* 4 */
FAX_EXPORT int32_t     FAX_API VXDLopen(FaxHandle image, uint32_t ignored);                  /* 5 */
FAX_EXPORT int32_t     FAX_API VXDLclose_keep(FaxHandle image);                              /* 6 */
FAX_EXPORT int32_t     FAX_API VXDLread_rows(FaxHandle image, void *rowBuffer, uint32_t rowCount,
                                             uint32_t rowBytes, uint32_t byteOffset,
                                             ProgressInfo *progress);                        /* 7 */
FAX_EXPORT int32_t     FAX_API VXDLset_row(FaxHandle image, uint32_t row);                   /* 8 */
FAX_EXPORT int32_t     FAX_API VXDLbuildDIBhead(FaxHandle image, ImageInfo *info);           /* 9 */
FAX_EXPORT int32_t     FAX_API VXDLprint(uint32_t a, uint32_t b, uint32_t c, uint32_t d);    /* 11 */
FAX_EXPORT int32_t     FAX_API VXDLrender(uint32_t a, uint32_t b, uint32_t c, uint32_t d);   /* 13 */
FAX_EXPORT int32_t     FAX_API VXDLerror_string(char *buffer, uint32_t size);                /* 14 */
FAX_EXPORT const char *FAX_API VXDLget_ver(void);                                            /* 15 */
FAX_EXPORT int32_t     FAX_API VXDLimg_name(FaxHandle image, uint32_t ignored);              /* 16 */
FAX_EXPORT int32_t     FAX_API VXDLescape(uint32_t a, uint32_t b, uint32_t c, uint32_t d);   /* 18 */
FAX_EXPORT int32_t     FAX_API VXDLset_page(FaxHandle image, int32_t page);                  /* 20 */
FAX_EXPORT int32_t     FAX_API VXDLget_page(FaxHandle image, int32_t *page);                 /* 21 */
FAX_EXPORT int32_t     FAX_API VXDLverify_img(const void *firstBytes, uint32_t a, uint32_t b);/* 22 */
FAX_EXPORT FaxHandle   FAX_API GetRawStripData(FaxHandle image, uint32_t *byteCount);        /* 97 */
FAX_EXPORT int32_t     FAX_API GetTiffHeader(FaxHandle image, void *dest);                   /* 98 */
FAX_EXPORT int32_t     FAX_API WEP(uint32_t ignored);                                        /* 100 */

/*
 * Global memory for what the host is handed: the DIB header block (by
 * address) and the strip data block (by handle). On Windows these are the
 * kernel's own functions; on Linux the module's portable layer.
 */
#if defined(_WIN32) && !defined(FAX_BUILDING_MODULE)
#  include <windows.h>
static __inline void *fax_global_lock(FaxHandle h) { return GlobalLock((HGLOBAL)(uintptr_t)h); }
static __inline int fax_global_unlock(FaxHandle h) { return GlobalUnlock((HGLOBAL)(uintptr_t)h); }
static __inline FaxHandle fax_global_free(FaxHandle h) { return (FaxHandle)(uintptr_t)GlobalFree((HGLOBAL)(uintptr_t)h); }
static __inline FaxHandle fax_global_handle(const void *p) { return (FaxHandle)(uintptr_t)GlobalHandle(p); }
static __inline uint32_t fax_global_size(FaxHandle h) { return (uint32_t)GlobalSize((HGLOBAL)(uintptr_t)h); }
#elif !defined(_WIN32)
/* Null when the handle names no block or the block is empty. */
FAX_EXPORT void     *fax_global_lock(FaxHandle h);
/* Nonzero while locks remain after this one. */
FAX_EXPORT int       fax_global_unlock(FaxHandle h);
/* 0 on success, else the handle. */
FAX_EXPORT FaxHandle fax_global_free(FaxHandle h);
FAX_EXPORT FaxHandle fax_global_handle(const void *p);
FAX_EXPORT uint32_t  fax_global_size(FaxHandle h);
#endif

/*
 * Rows that did not decode cleanly: an extension beside the twenty entry
 * points, which keep their behaviour (every row is still delivered with
 * RC_OK and its pixels are unchanged). libfax.so exports fax_page_damage;
 * fax.dll does not (it keeps exactly its twenty exports): a Windows
 * program links the static library that the CMake target fax::damage
 * names (lib/libfax_damage.a, which fax.pc leaves out: name it after the
 * program's objects), which reads the report fax.dll keeps in the image.
 * Link it with the fax.dll of the same build.
 *
 * The module notes, per page, each row whose code words did not add up to
 * the page's width, as it decodes the row (VXDLread_rows, and the rows
 * VXDLset_row decodes on its way). Rows it has not decoded are not known
 * yet: read the page through before asking for a verdict on all of it.
 * Only rows 0 to height - 1 count; a row decoded again counts once.
 * VXDLset_page starts the report of the new page empty.
 *
 * A row's code words do not add up when
 *   FAX_DAMAGE_SHORT     an EOL (or eight 0 bits) comes before the width;
 *                        the row is white from there on;
 *   FAX_DAMAGE_LONG      its runs go past the width;
 *   FAX_DAMAGE_BOUND     it is cut by a bound of fill or of code words;
 *   FAX_DAMAGE_DATA_END  the data ends inside it, or before it (a strip
 *                        cut short, or the host's read failed: rows are
 *                        read with RC_OK all the same); such rows are white.
 * A row whose runs add up exactly is clean, even where damage before it
 * left the decoder out of step.
 */
#define FAX_DAMAGE_SHORT    0x1u
#define FAX_DAMAGE_LONG     0x2u
#define FAX_DAMAGE_BOUND    0x4u
#define FAX_DAMAGE_DATA_END 0x8u

/* Ranges held in a report. */
#define FAX_DAMAGE_RANGES 16

/* Rows first to last of the page, both included; row 0 is the top row. */
typedef struct FaxRowRange {
    uint32_t first;
    uint32_t last;
} FaxRowRange;

typedef struct FaxPageDamage {
    /* Rows noted; 0: every row decoded so far was clean. */
    uint32_t rows;
    /* FAX_DAMAGE_* of all of them. */
    uint32_t kinds;
    /* 1 when the last row noted ended at an EOL (FAX_DAMAGE_SHORT), so that
       decoding took up again at the row start after it; 0 when it ended past
       its width, at a bound or at the end of the data. */
    uint32_t resynchronised;
    /* ranges[0] to ranges[rangeCount - 1]: the rows noted, in ascending
       order, apart and not adjacent; ranges[0].first is the first row noted. */
    uint32_t rangeCount;
    /* 1 when the rows needed more than FAX_DAMAGE_RANGES ranges: a row then
       joins the range nearest to it, and the ranges take in the clean rows
       between (rows still counts only the rows noted, each once, but a row
       that falls inside such a joined gap later is taken as noted). */
    uint32_t joined;
    FaxRowRange ranges[FAX_DAMAGE_RANGES];
} FaxPageDamage;

/*
 * Copies the current page's report into *report. RC_OK, or RC_BAD_HANDLE
 * (no message stored) when the handle cannot be locked, the image is inside
 * a call (the progress routine), or report is null.
 *
 * faxread, for example:
 *   FaxPageDamage d;
 *   if (fax_page_damage(image, &d) == RC_OK && d.rows)
 *       for (uint32_t i = 0; i < d.rangeCount; ++i)
 *           printf("rows %u-%u did not decode cleanly\n", d.ranges[i].first, d.ranges[i].last);
 */
FAX_EXPORT int32_t fax_page_damage(FaxHandle image, FaxPageDamage *report);

#ifdef __cplusplus
}
#endif

/*
 * The records' layout, checked field by field: on 32-bit Windows every offset
 * is the interface's; on 64-bit Linux host values and addresses take 8 bytes
 * in their natural places. TiffHeader is the same 160 bytes on both.
 */
#if defined(__cplusplus) && (__cplusplus >= 201103L || defined(_MSC_VER))
#  define FAX_STATIC_ASSERT(c, m) static_assert(c, m)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#  define FAX_STATIC_ASSERT(c, m) _Static_assert(c, m)
#else
/* C99 and C++98: a type that cannot exist when the condition fails. */
#  define FAX_ASSERT_NAME_(line) fax_static_assert_##line
#  define FAX_ASSERT_NAME(line) FAX_ASSERT_NAME_(line)
#  define FAX_STATIC_ASSERT(c, m) typedef char FAX_ASSERT_NAME(__LINE__)[(c) ? 1 : -1]
#endif
#define FAX_AT(type, field, at) FAX_STATIC_ASSERT(offsetof(type, field) == (at), #type "." #field " at " #at)

FAX_STATIC_ASSERT(sizeof(TiffHeader) == 160, "TiffHeader is 160 bytes");
FAX_AT(TiffHeader, marker, 0);
FAX_AT(TiffHeader, reserved2, 2);
FAX_AT(TiffHeader, subfileType, 4);
FAX_AT(TiffHeader, width, 8);
FAX_AT(TiffHeader, height, 12);
FAX_AT(TiffHeader, bitsPerSample, 16);
FAX_AT(TiffHeader, compression, 20);
FAX_AT(TiffHeader, stripsPerImage, 24);
FAX_AT(TiffHeader, stripOffset, 28);
FAX_AT(TiffHeader, stripOffsets, 32);
FAX_AT(TiffHeader, rowsPerStrip, 36);
FAX_AT(TiffHeader, stripByteCount, 40);
FAX_AT(TiffHeader, stripByteCounts, 44);
FAX_AT(TiffHeader, photometric, 48);
FAX_AT(TiffHeader, minSampleValue, 52);
FAX_AT(TiffHeader, maxSampleValue, 56);
FAX_AT(TiffHeader, threshholding, 60);
FAX_AT(TiffHeader, reserved62, 62);
FAX_AT(TiffHeader, fillOrder, 72);
FAX_AT(TiffHeader, xResolution, 76);
FAX_AT(TiffHeader, yResolution, 84);
FAX_AT(TiffHeader, reserved92, 92);
FAX_AT(TiffHeader, reserved96, 96);
FAX_AT(TiffHeader, colorMap, 100);
FAX_AT(TiffHeader, reserved104, 104);
FAX_AT(TiffHeader, reserved108, 108);
FAX_AT(TiffHeader, reserved112, 112);
FAX_AT(TiffHeader, samplesPerPixel, 116);
FAX_AT(TiffHeader, planarConfig, 120);
FAX_AT(TiffHeader, reserved124, 124);
FAX_AT(TiffHeader, reserved128, 128);
FAX_AT(TiffHeader, bytesPerRow, 132);
FAX_AT(TiffHeader, resolutionUnit, 136);
FAX_AT(TiffHeader, reserved140, 140);
FAX_AT(TiffHeader, pageCount, 144);
FAX_AT(TiffHeader, t4Options, 148);
FAX_AT(TiffHeader, t6Options, 152);
FAX_AT(TiffHeader, predictor, 156);

#if defined(_WIN32) && !defined(_WIN64)
FAX_STATIC_ASSERT(sizeof(IoProcs) == 20, "IoProcs is five 32-bit slots");
FAX_AT(IoProcs, open, 0);
FAX_AT(IoProcs, close, 4);
FAX_AT(IoProcs, read, 8);
FAX_AT(IoProcs, unused, 12);
FAX_AT(IoProcs, seek, 16);
FAX_STATIC_ASSERT(sizeof(ProgressInfo) == 28, "ProgressInfo is 28 bytes");
FAX_AT(ProgressInfo, callback, 0);
FAX_AT(ProgressInfo, step, 4);
FAX_AT(ProgressInfo, total, 8);
FAX_AT(ProgressInfo, done, 12);
FAX_AT(ProgressInfo, pending, 16);
FAX_AT(ProgressInfo, userData, 20);
FAX_AT(ProgressInfo, owner, 24);
FAX_STATIC_ASSERT(sizeof(ImageInfo) == 84, "ImageInfo is 84 bytes");
FAX_AT(ImageInfo, reserved0, 0);
FAX_AT(ImageInfo, dibHeader, 4);
FAX_AT(ImageInfo, cleared, 8);
FAX_AT(ImageInfo, width, 12);
FAX_AT(ImageInfo, height, 16);
FAX_AT(ImageInfo, reserved20, 20);
FAX_AT(ImageInfo, pageCount, 80);
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
FAX_STATIC_ASSERT(sizeof(IoProcs) == 40, "IoProcs is five 64-bit slots");
FAX_AT(IoProcs, open, 0);
FAX_AT(IoProcs, close, 8);
FAX_AT(IoProcs, read, 16);
FAX_AT(IoProcs, unused, 24);
FAX_AT(IoProcs, seek, 32);
FAX_STATIC_ASSERT(sizeof(ProgressInfo) == 40, "ProgressInfo is 40 bytes");
FAX_AT(ProgressInfo, callback, 0);
FAX_AT(ProgressInfo, step, 8);
FAX_AT(ProgressInfo, total, 12);
FAX_AT(ProgressInfo, done, 16);
FAX_AT(ProgressInfo, pending, 20);
FAX_AT(ProgressInfo, userData, 24);
FAX_AT(ProgressInfo, owner, 32);
FAX_STATIC_ASSERT(sizeof(ImageInfo) == 96, "ImageInfo is 96 bytes");
FAX_AT(ImageInfo, reserved0, 0);
FAX_AT(ImageInfo, dibHeader, 8);
FAX_AT(ImageInfo, cleared, 16);
FAX_AT(ImageInfo, width, 20);
FAX_AT(ImageInfo, height, 24);
FAX_AT(ImageInfo, reserved20, 28);
FAX_AT(ImageInfo, pageCount, 88);
#endif

#undef FAX_AT

#endif /* FAX_FAX_H */
