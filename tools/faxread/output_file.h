// A file that appears under its name only once it is complete: written to a
// temporary name in the same folder and renamed at commit; removed if never
// committed, so a failure leaves nothing behind.
#pragma once

#include <string>

class PendingOutput {
public:
    explicit PendingOutput(std::string finalPath);
    ~PendingOutput();
    PendingOutput(PendingOutput &&other) noexcept;
    PendingOutput(const PendingOutput &) = delete;
    PendingOutput &operator=(const PendingOutput &) = delete;
    PendingOutput &operator=(PendingOutput &&) = delete;

    const std::string &temp_path() const { return tempPath_; }
    const std::string &final_path() const { return finalPath_; }
    // Throws FaxError when the rename fails.
    void commit();

private:
    std::string finalPath_;
    std::string tempPath_;
    bool done_ = false;
};
