#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "monitor/by_name/entry_list.h"
#include "monitor/by_name/entry_scan.h"
#include "monitor/cycle/report_mode.h"
#include "platform/atomic_file.h"

namespace tw {

// The report by name: a file is known by its entry, its name and its folder's own name, and
// every pair of entries of one name is weighed on its own (classification.h). Its baseline is
// List1, read from the snapshot file or scanned; the current scan is List2; both sorted.
class ByNameMode final : public ReportMode {
  public:
    EntryList List1;  // the baseline
    EntryList List2;  // the current scan

    SnapshotPart beginLoad(const std::string& snapshotPath, std::string_view directory) override;
    void loadEntries(EntryList&& entries) override;

    ScanShare& scanShare() override { return scan_; }
    void keepScan(int ListNo) override;
    void dropScan() override;
    void keepUnreadable(const std::vector<IoError>& folders, const std::string& root) override;

    std::string classify(const ClassifyContext& out) override;

    void releaseBaseline(bool changesFound) override;
    void stage(Commit& commit, const SnapshotStage& snapshot, int ListNo) override;
    void adopt(int ListNo) override;

    const ByNameMode& byName() const override { return *this; }

    // For a mode that keeps the snapshot file as this one does: `entries`, sorted, added to
    // List1 (ListNo 1) or List2, keeping what was there.
    void keepEntries(int ListNo, EntryList&& entries);
    // The snapshot file of list `ListNo` and the unreadable folders staged in `commit`; the
    // snapshot file's writer, for what goes with that generation of it.
    AtomicFileWriter& stageSnapshot(Commit& commit, const SnapshotStage& snapshot, int ListNo);

  private:
    EntryScan scan_;
};

}  // namespace tw
