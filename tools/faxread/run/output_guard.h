// What an output must never replace: an input of the same run (the same file
// by device and inode, whatever its name), a directory, a symbolic link, a
// FIFO or a device. Existing regular files are replaced unless told not to.
#pragma once

#include <stdint.h>

#include <string>

#include "run/identity_set.h"

// The identity of the file the path leads to; false when there is none.
bool identity_of(const std::string &path, FileIdentity *id);

enum class Existing { Replace, Refuse };

class OutputGuard {
public:
    void add_input(const std::string &path);
    // The run's manifest, which need not exist yet: known by its folder's
    // identity and its name, so that any spelling of it is refused.
    void add_manifest(const std::string &path);
    // Empty when path may be written; else why not, to follow "path: ".
    // The hint to name standard output instead is left out for a file that
    // cannot go there (the manifest).
    std::string refusal(const std::string &path, Existing existing, bool mayBeStandardOutput = true) const;

private:
    bool is_manifest(const std::string &path) const;

    IdentitySet inputs_;
    bool manifest_ = false;
    FileIdentity manifestFolder_;
    std::string manifestName_;
};

// Whether a file (of any kind) is at path, without following a link.
bool something_at(const std::string &path);
