/* Decodes page 1 of a fax file into a PBM image: first_page IN.fax OUT.pbm */
#include <stdio.h>
#include <stdlib.h>
#include <Fax/Fax.h>

/* The host's file routines: the module reads through these alone. */
static int32_t FAX_CDECL file_open(FaxValue name, int32_t mode, FaxValue *file) {
    (void)mode;
    *file = (FaxValue)fopen((const char *)name, "rb");
    return *file != 0;
}
static void FAX_CDECL file_close(FaxValue file) { fclose((FILE *)file); }
static int32_t FAX_CDECL file_read(FaxValue file, void *dest, uint32_t count) {
    size_t got = fread(dest, 1, count, (FILE *)file);
    return ferror((FILE *)file) ? -1 : (int32_t)got;
}
static uint32_t FAX_CDECL file_seek(FaxValue file, uint32_t offset, int32_t origin) {
    fseek((FILE *)file, (long)offset, origin == 0 ? SEEK_SET : SEEK_CUR);
    return (uint32_t)ftell((FILE *)file); /* the new position from the start */
}

static int fail(void) {
    char message[128];
    VXDLerror_string(message, sizeof message);
    fprintf(stderr, "first_page: %s\n", *message ? message : "out of memory");
    return 1;
}

int main(int argc, char **argv) {
    IoProcs io = {file_open, file_close, file_read, NULL, file_seek};
    ImageInfo info = {0};
    TiffHeader header;
    FaxValue file;
    FaxHandle image, dib;
    unsigned char *rows = NULL;
    uint32_t stride = 0, y, x;
    int ok;
    FILE *out;
    if (argc != 3 || !file_open((FaxValue)argv[1], 0, &file)) return 2;
    /* The module owns the file from here on, and closes it if this fails. */
    if (VXDLinit_image((FaxValue)argv[1], &image, file, 0, 0, &io) != RC_OK) return fail();
    /* The module decodes every page as Modified Huffman: another coding comes out as noise. */
    if (GetTiffHeader(image, &header) != RC_OK) return VXDLclose_image(image), fail();
    if (header.compression != 3 || (header.t4Options & 1)) {
        fprintf(stderr, "first_page: page 1 is not Modified Huffman (compression %u, options %u)\n",
                (unsigned)header.compression, (unsigned)header.t4Options);
        return VXDLclose_image(image), 1;
    }
    ok = VXDLbuildDIBhead(image, &info) == RC_OK;
    if (ok) {
        dib = fax_global_handle(info.dibHeader); /* the host's block now */
        fax_global_unlock(dib);
        fax_global_free(dib);
        stride = (info.width + 31) / 32 * 4; /* DIB rows: whole 32-bit words */
        rows = calloc(info.height, stride);
        ok = rows && VXDLread_rows(image, rows, info.height, stride, 0, NULL) == RC_OK;
    }
    VXDLclose_image(image);
    if (!ok) return free(rows), fail();
    if (!(out = fopen(argv[2], "wb"))) return free(rows), perror(argv[2]), 1;
    fprintf(out, "P4\n%u %u\n", (unsigned)info.width, (unsigned)info.height);
    for (y = info.height; y-- > 0;) /* rows come bottom-up, a 1 bit white */
        for (x = 0; x < (info.width + 7) / 8; ++x) fputc(~rows[(size_t)y * stride + x] & 0xff, out);
    free(rows);
    return fclose(out) == 0 ? 0 : 1;
}
