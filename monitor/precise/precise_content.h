#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "monitor/precise/precise_files.h"
#include "monitor/scan/file_system.h"

namespace tw {

// Compares the contents of files below the monitored folder byte for byte, within a budget of
// bytes to read. Files are opened through the file-system seam one folder at a time below the
// monitored folder, never through a symbolic link, and compared only while they are still
// what the scan found (the same inode, size and modification time, before and after reading):
// a file that changes while it is read is never taken for a copy. Symbolic links compare by
// their targets.
class ContentComparer {
  public:
    ContentComparer(FileSystem& fileSystem, std::string root, std::uint64_t budget,
                    std::stop_token stop = {});
    ContentComparer(const ContentComparer&) = delete;
    ContentComparer& operator=(const ContentComparer&) = delete;

    // Whether comparing two files of `size` bytes each fits in what is left of the budget.
    bool affords(std::uint64_t size) const;

    // True when both files are of one kind and size and hold the same bytes. Paths are
    // relative to the monitored folder. Anything that cannot be read, or a stop requested,
    // gives false.
    bool sameContent(std::string_view pathA, const FileFacts& a, std::string_view pathB,
                     const FileFacts& b);

    std::uint64_t bytesRead() const { return bytesRead_; }
    std::uint64_t budget() const { return budget_; }

  private:
    // The file at `path` opened as `as`, when it is still the one the scan found; otherwise
    // an invalid descriptor.
    FileDescriptor openAsScanned(std::string_view path, const FileFacts& facts, OpenAs as);
    bool sameFileContent(std::string_view pathA, const FileFacts& a, std::string_view pathB,
                         const FileFacts& b);
    bool sameLinkTarget(std::string_view pathA, const FileFacts& a, std::string_view pathB,
                        const FileFacts& b);

    FileSystem& fileSystem_;
    std::string root_;
    OpenedFile rootFolder_;
    std::uint64_t budget_;
    std::uint64_t bytesRead_ = 0;
    std::stop_token stop_;
    std::unique_ptr<char[]> buffers_;  // two chunks, one for each file
};

}  // namespace tw
