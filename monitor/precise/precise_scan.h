#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "monitor/precise/precise_files.h"
#include "monitor/scan/scan_share.h"

namespace tw {

// The precise share of a scan: every tracked file by its path with its lstat facts. The
// entries of the snapshot file are made from them when they are wanted (entriesOf), so that
// the scan does not hold every file's path twice.
class PreciseScan final : public ScanShare {
  public:
    // Room for a little more than `baseline` holds, so that the store grows no copies, and
    // the names of the files it has in the same folders taken from it (lendNames), which
    // must stay as they are until the files are taken.
    void compareWith(const TrackedFiles& baseline);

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
    // A worker's files go into the one store a batch at a time, not a folder at a time: the
    // workers queued for its lock at every folder. A batch is small beside the store.
    static constexpr std::size_t kBatchFiles = 2048;

    void startBatch(TrackedFiles& batch) const;
    // Into the store, under the lock while workers run; the batch starts again empty.
    void appendBatch(TrackedFiles& batch);

    std::mutex mutex_;
    TrackedFiles files_;
    std::vector<TrackedFiles> batches_;  // one per worker, appended to `files_` when full
    std::string rootOwnName_;
    const TrackedFiles* baseline_ = nullptr;
};

}  // namespace tw
