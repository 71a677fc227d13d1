/* Reads page 1 of a fax file through and prints how many of its rows did
   not decode cleanly (fax_page_damage, from fax::damage):
   page_damage IN.fax */
#include <stdio.h>
#include <stdlib.h>
#include <Fax/Fax.h>

/* FaxValue carries plain pointers here: the name comes in as a char pointer and the FILE goes out
   as the handle that the other callbacks cast back. */
static int32_t FAX_CDECL file_open(FaxValue name, int32_t mode, FaxValue *file) {
    (void)mode;
    *file = (FaxValue)fopen((const char *)name, "rb");
    return *file != 0;
}
static void FAX_CDECL file_close(FaxValue file) { fclose((FILE *)file); }
static int32_t FAX_CDECL file_read(FaxValue file, void *dest, uint32_t count) {
    size_t got = fread(dest, 1, count, (FILE *)file);
    /* A short count at the end of the file is returned as it is; only a stream error gives -1. */
    return ferror((FILE *)file) ? -1 : (int32_t)got;
}
static uint32_t FAX_CDECL file_seek(FaxValue file, uint32_t offset, int32_t origin) {
    fseek((FILE *)file, (long)offset, origin == 0 ? SEEK_SET : SEEK_CUR);
    return (uint32_t)ftell((FILE *)file);
}

int main(int argc, char **argv) {
    IoProcs io = {file_open, file_close, file_read, NULL, file_seek};
    TiffHeader tiff;
    FaxPageDamage damage;
    FaxValue file;
    FaxHandle image;
    unsigned char *rows = NULL;
    uint32_t stride;
    int ok;
    if (argc != 2 || !file_open((FaxValue)argv[1], 0, &file)) return 2;
    if (VXDLinit_image((FaxValue)argv[1], &image, file, 0, 0, &io) != RC_OK) return 1;
    ok = GetTiffHeader(image, &tiff) == RC_OK;
    /* Rows are padded to 4 bytes: 1728 pixels take 216 bytes, 1729 take 220. */
    stride = ok ? (tiff.width + 31) / 32 * 4 : 0;
    ok = ok && (rows = calloc(tiff.height, stride)) != NULL;
    /* The damage is asked for after the rows have been read. Once ok is 0 the later steps are
       skipped, but the close and the free still run. */
    ok = ok && VXDLread_rows(image, rows, tiff.height, stride, 0, NULL) == RC_OK;
    ok = ok && fax_page_damage(image, &damage) == RC_OK;
    VXDLclose_image(image);
    free(rows);
    if (!ok) return 1;
    printf("%u\n", (unsigned)damage.rows);
    return 0;
}
