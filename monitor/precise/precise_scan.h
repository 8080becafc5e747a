#pragma once

#include <cstddef>
#include <mutex>

#include "monitor/by_name/entry_scan.h"
#include "monitor/precise/precise_files.h"
#include "monitor/scan/scan_share.h"

namespace tw {

// The precise share of a scan: every tracked file by its path with its lstat facts, and
// beside them the entries of the snapshot file, which the precise report writes as the
// report by name does (but for files whose names or folders' names hold a line break, which
// no line of it can hold).
class PreciseScan final : public ScanShare {
  public:
    // Room for this many files with this many bytes of names in all (a little more than the
    // last scan found), so that the store grows no copies.
    void expect(std::size_t files, std::size_t nameBytes);

    void begin(unsigned workers) override;
    void take(unsigned worker, const ScannedFolder& folder) override;
    void end() override;
    // Paths are kept as bytes; only the entries beside them leave such names out.
    bool tracksLineBreakNames() const override { return true; }

    // What the last reading found, sorted; taken, so that none is copied.
    TrackedFiles takeFiles() { return std::move(files_); }
    EntryList takeEntries() { return entries_.takeEntries(); }

  private:
    EntryScan entries_;
    std::mutex mutex_;
    TrackedFiles files_;
    std::size_t expectedFiles_ = 0;
    std::size_t expectedNameBytes_ = 0;
};

}  // namespace tw
