#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "monitor/precise/precise_files.h"
#include "monitor/scan/scan_share.h"

namespace tw {

// The precise share of a scan: every tracked file by its path with its lstat facts. The
// entries of the snapshot file are made from them when they are wanted (entriesOf), so that
// the scan does not hold every file's path twice.
class PreciseScan final : public ScanShare {
  public:
    // Room for this many files with this many bytes of names and of folder paths in all (a
    // little more than the last scan found), so that the store grows no copies.
    void expect(std::size_t files, std::size_t nameBytes, std::size_t folderBytes);

    void begin(unsigned workers) override;
    void take(unsigned worker, const ScannedFolder& folder) override;
    void end() override;
    // Paths are kept as bytes; only the entries made of them leave such names out.
    bool tracksLineBreakNames() const override { return true; }

    // What the last reading found, sorted; taken, so that none is copied.
    TrackedFiles takeFiles() { return std::move(files_); }
    // The monitored folder's own name, which its files' entries carry; "" when none of
    // its files is tracked.
    const std::string& rootOwnName() const { return rootOwnName_; }

  private:
    std::mutex mutex_;
    TrackedFiles files_;
    std::string rootOwnName_;
    std::size_t expectedFiles_ = 0;
    std::size_t expectedNameBytes_ = 0;
    std::size_t expectedFolderBytes_ = 0;
};

}  // namespace tw
