#pragma once

#include <optional>
#include <string>

namespace tw::cli {

// An exclusive flock on the data folder itself, held for the whole run: two treewarden-cli
// runs on one snapshot and report would both report the same changes. A lock on the folder
// leaves the data files free for FileLocked, which asks whether another program holds them.
class DataFolderLock {
  public:
    // Takes the lock, or tells why it cannot.
    static std::optional<DataFolderLock> take(const std::string& folder, std::string& problem);

    ~DataFolderLock();
    DataFolderLock(DataFolderLock&& other) noexcept;
    DataFolderLock& operator=(DataFolderLock&&) = delete;
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

  private:
    explicit DataFolderLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace tw::cli
