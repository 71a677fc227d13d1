/*
 * Decides whether an output path may be written and gives the reason when it may not. The run's
 * inputs and manifest are registered first; refusal() then compares a path with them and looks at
 * what already stands there, so anything registered later is not recognised. Inputs are matched by
 * file identity, which holds for hard links and other spellings. The manifest is matched by its
 * folder's identity and its name, because it may not exist yet.
 */
#include "run/output_guard.h"

#include <sys/stat.h>
#include <sys/types.h>

#include "io/file_names.h"
#include "run/output_names.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

#if defined(_WIN32)
// Windows has no inodes: the volume serial number and the file index say the same.
bool windows_identity(const std::string &path, FileIdentity *id) {
    std::wstring wide = path_of(path).wstring();
    // Access 0 asks only for the file's attributes, so a file this process may not read still has
    // an identity. Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened, and
    // folder_and_name asks for the identity of folders.
    HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return false;
    id->device = info.dwVolumeSerialNumber;
    // The cast comes before the shift, since a 32-bit value cannot be shifted by 32: high 1 and
    // low 2 give 0x100000002.
    id->inode = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

// NUL, CON, COM1 and their like (with any extension, in any folder) are
// devices, which the C library's status calls do not see.
bool names_a_windows_device(const std::string &path) {
    std::wstring wide = path_of(path).wstring();
    HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool device = GetFileType(h) == FILE_TYPE_CHAR;
    CloseHandle(h);
    return device;
}
#endif

// The folder a path names a file in, and the file's name there.
bool folder_and_name(const std::string &path, FileIdentity *folder, std::string *name) {
    // "out/run.txt" gives the identity of out and the name "run.txt"; a bare "run.txt" has no
    // parent, so "." stands in. False when the path ends in a separator, which leaves no name, or
    // when the folder has no identity.
    std::filesystem::path p = path_of(path);
    *name = name_of(p.filename());
    std::filesystem::path parent = p.parent_path();
    return !name->empty() && identity_of(parent.empty() ? std::string(".") : name_of(parent), folder);
}

// Windows matches names in any case, as the output names' identity does.
bool same_name(const std::string &a, const std::string &b) { return output_identity(a) == output_identity(b); }

}  // namespace

bool identity_of(const std::string &path, FileIdentity *id) {
#if defined(_WIN32)
    return windows_identity(path, id);
#else
    struct stat st;
    // stat follows symbolic links, so a link to an input has the input's identity.
    if (stat(path.c_str(), &st) != 0) return false;
    id->device = uint64_t(st.st_dev);
    id->inode = uint64_t(st.st_ino);
    return true;
#endif
}

bool something_at(const std::string &path) {
    std::error_code error;
    // With the error argument nothing is thrown. A status that fails for another reason than
    // absence is not not_found, so it counts as something there.
    return std::filesystem::symlink_status(path_of(path), error).type() != std::filesystem::file_type::not_found;
}

void OutputGuard::add_input(const std::string &path) {
    FileIdentity id;
    if (identity_of(path, &id)) inputs_.insert(id);
}

void OutputGuard::add_manifest(const std::string &path) {
    manifest_ = folder_and_name(path, &manifestFolder_, &manifestName_);
}

bool OutputGuard::is_manifest(const std::string &path) const {
    FileIdentity folder;
    std::string name;
    return manifest_ && folder_and_name(path, &folder, &name) && folder == manifestFolder_ &&
           same_name(name, manifestName_);
}

std::string OutputGuard::refusal(const std::string &path, Existing existing, bool mayBeStandardOutput) const {
    namespace fs = std::filesystem;
    std::string orStandardOutput = mayBeStandardOutput ? ", or - for standard output)" : ")";
    std::string useStandardOutput = mayBeStandardOutput ? " (use - for standard output)" : "";
    // Asked before the file's type: a manifest not yet written would otherwise leave by the
    // not_found case as free to write.
    if (is_manifest(path)) return "is the manifest of this run (--report); not replaced";
    std::error_code error;
    // symlink_status does not follow a link; a following call would report the target's type and
    // the symlink case would never be reached.
    fs::file_status link = fs::symlink_status(path_of(path), error);
#if defined(_WIN32)
    if (names_a_windows_device(path)) link.type(fs::file_type::character);
#endif
    switch (link.type()) {
    case fs::file_type::not_found: return {};
    case fs::file_type::regular: break;
    case fs::file_type::directory: return "is a directory";
    case fs::file_type::symlink: return "is a symbolic link; not replaced (name its target" + orStandardOutput;
    case fs::file_type::fifo: return "is a FIFO; not replaced" + useStandardOutput;
    case fs::file_type::block:
    case fs::file_type::character: return "is a device; not replaced" + useStandardOutput;
    // Sockets end here, and so does a path whose status could not be read.
    default: return "is not a regular file; not replaced";
    }
    FileIdentity id;
    // Only regular files get this far. The input test comes before the --no-clobber one, so an
    // input is refused under Existing::Replace too.
    if (identity_of(path, &id) && inputs_.contains(id)) return "is an input of this run; not replaced";
    if (existing == Existing::Refuse) return "exists; not replaced (--no-clobber)";
    return {};
}
