// fax.dll as the Windows loader and a toolkit see it: exports by name and by
// ordinal, the string table and the version resource read from the file.
#if defined(_WIN32)

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/module_api.h"

namespace {

// GetModuleHandleA finds a module already loaded in the process and adds no reference, so nothing
// here frees it. The static runs the lookup once and keeps its result, null included.
HMODULE fax_dll() {
    static HMODULE dll = GetModuleHandleA(fax_dll_path().c_str());
    return dll;
}

// Null when the DLL exports no such name. The cast to void * lets the result be compared with what
// fax_proc_by_ordinal returns.
void *proc(const char *name) { return reinterpret_cast<void *>(GetProcAddress(fax_dll(), name)); }

struct Export {
    int ordinal;
    const char *name;
};

// The numbers skipped here are probed by EmptyOrdinalsResolveToNothing, so an export added at one
// of those ordinals changes both lists.
const Export kExports[] = {
    {2, "VXDLset_ext"},       {3, "VXDLinit_image"},   {4, "VXDLclose_image"}, {5, "VXDLopen"},
    {6, "VXDLclose_keep"},    {7, "VXDLread_rows"},    {8, "VXDLset_row"},     {9, "VXDLbuildDIBhead"},
    {11, "VXDLprint"},        {13, "VXDLrender"},      {14, "VXDLerror_string"}, {15, "VXDLget_ver"},
    {16, "VXDLimg_name"},     {18, "VXDLescape"},      {20, "VXDLset_page"},   {21, "VXDLget_page"},
    {22, "VXDLverify_img"},   {97, "GetRawStripData"}, {98, "GetTiffHeader"},  {100, "WEP"},
};

TEST(WindowsLoader, EveryNameIsItsOrdinal) {
    ASSERT_NE(fax_dll(), nullptr);
    for (const Export &e : kExports) {
        void *byName = proc(e.name);
        // Checked on its own because two failed lookups would be equal nulls and pass the
        // comparison below.
        EXPECT_NE(byName, nullptr) << e.name;
        EXPECT_EQ(byName, fax_proc_by_ordinal(e.ordinal)) << e.name << " is not ordinal " << e.ordinal;
    }
}

TEST(WindowsLoader, EmptyOrdinalsResolveToNothing) {
    // Both ends (0, 1 and 101), the single gaps, and the first, a middle and the last number of
    // the run between 22 and 97.
    for (int ordinal : {0, 1, 10, 12, 17, 19, 23, 50, 96, 99, 101})
        EXPECT_EQ(fax_proc_by_ordinal(ordinal), nullptr) << "ordinal " << ordinal;
}

TEST(WindowsLoader, OnlyUndecoratedNames) {
    // 32-bit stdcall decoration adds an underscore and the argument bytes: six 4-byte arguments
    // give @24, DllMain's three give @12.
    for (const char *name : {"VXDLread_rows@24", "_VXDLread_rows@24", "_VXDLread_rows", "DllMain", "DllMain@12"})
        EXPECT_EQ(proc(name), nullptr) << name;
}

struct Text {
    UINT id;
    const char *text;
};

// The last two ids have no text. Strings are stored in blocks of sixteen, so 0 shares a block with
// 1 to 15 while 16 would open the next.
const Text kStrings[] = {
    {1, "Cannot open file."},
    {2, "Error reading from file."},
    {3, "Unable to allocate memory for image."},
    {4, "Invalid image handle."},
    {5, "Unexpected End of File reached."},
    {6, "Vexal Internal Error: Tried to print FAX file from DLL."},
    {7, "Invalid FAX header information."},
    {8, "Invalid FAX Header Info (Byte Order)."},
    {9, "Error processing FAX Image Lines."},
    {10, "Unsupported FAX Option (Bits/Sample)."},
    {11, "Unsupported FAX Option (Compression)."},
    {12, "Unsupported FAX Option (Photometric Interpretation)."},
    {13, "Unsupported FAX Option (Planar Configuration)."},
    {14, "Unsupported FAX Option (LZW Predictor)."},
    {15, "Seek to non-existent page."},
    {1000, "Pelcor Fax Images~*.plq~"},
    {0, ""},
    {16, ""},
};

// The table as a toolkit reads it, straight from the module's resources.
TEST(WindowsLoader, StringTable) {
    for (const Text &t : kStrings) {
        char text[256];
        // With the buffer prefilled, an empty result matches only if the call itself wrote the
        // terminator.
        std::memset(text, 'X', sizeof text);
        int n = LoadStringA(fax_dll(), t.id, text, sizeof text);
        EXPECT_STREQ(text, t.text) << "string " << t.id;
        EXPECT_EQ(n, static_cast<int>(std::strlen(t.text))) << "string " << t.id;
    }
}

// SetUp copies the file's version resource into block_ before each test; a failed assertion there
// keeps the test body from running. Pointers from query lead into block_, so they hold only while
// it is neither resized nor destroyed.
class VersionResource : public ::testing::Test {
protected:
    void SetUp() override {
        std::string path = fax_dll_path();
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        ASSERT_NE(size, 0u) << "no version resource, error " << GetLastError();
        block_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block_.data()));
    }

    // The value under a query path, or null with *length left 0.
    void *query(const std::string &what, UINT *length) {
        void *value = nullptr;
        *length = 0;
        if (!VerQueryValueA(block_.data(), what.c_str(), &value, length)) return nullptr;
        return value;
    }

    // The key's 040904E4 is language 0x0409 with code page 0x04E4, which is 1252: the pair
    // OneUsEnglishBlock expects. A missing entry becomes a visible text, since a std::string can't
    // be built from null.
    std::string text(const std::string &key) {
        UINT length = 0;
        auto *value = static_cast<const char *>(query("\\StringFileInfo\\040904E4\\" + key, &length));
        return value ? std::string(value) : std::string("<missing>");
    }

    std::vector<char> block_;
};

TEST_F(VersionResource, FixedInfo) {
    UINT length = 0;
    auto *fixed = static_cast<const VS_FIXEDFILEINFO *>(query("\\", &length));
    ASSERT_NE(fixed, nullptr);
    // The length is checked before any field is read through the pointer.
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each DWORD packs two 16-bit parts, the higher part first.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00020000u);  // 2.0
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);  // .0.1
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(VersionResource, OneUsEnglishBlock) {
    UINT length = 0;
    auto *languages = static_cast<const WORD *>(query("\\VarFileInfo\\Translation", &length));
    ASSERT_NE(languages, nullptr);
    // The length is in bytes: one pair of WORDs is 4, and a second language would make it 8.
    ASSERT_EQ(length, 2 * sizeof(WORD)) << "exactly one language and code page";
    EXPECT_EQ(languages[0], 0x0409);
    EXPECT_EQ(languages[1], 1252);
}

// These strings are stored apart from the numbers FixedInfo reads, so a version change has to
// update both.
TEST_F(VersionResource, Texts) {
    EXPECT_EQ(text("FileVersion"), "2, 0, 0, 1");
    EXPECT_EQ(text("ProductVersion"), "2.00.1");
    EXPECT_EQ(text("InternalName"), "VEXAL");
    EXPECT_EQ(text("FileDescription"), "Fax image reader module");
    EXPECT_EQ(text("OriginalFilename"), "fax.dll");
}

}  // namespace

#endif  // _WIN32
