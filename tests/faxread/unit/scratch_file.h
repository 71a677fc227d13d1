// A file of given bytes in a folder of the test's own, removed with it.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// Owns its folder from construction to destruction, so paths taken from it lead nowhere
// afterwards. The folder goes wherever the temporary folder is at construction, under a random
// number that keeps tests running side by side apart.
class ScratchFile {
public:
    ScratchFile(const std::string &name, const std::vector<uint8_t> &bytes) {
        std::random_device seed;
        folder_ = std::filesystem::temp_directory_path() / ("faxread-unit-" + std::to_string(seed()));
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / name).string();
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    }
    ~ScratchFile() {
        // With an error code remove_all reports failure here instead of throwing, which would end
        // the program from a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    const std::string &path() const { return path_; }
    const std::filesystem::path &folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::string path_;
};
