#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/by_name/by_name_mode.h"
#include "monitor/cycle/report_mode.h"
#include "monitor/precise/precise_baseline.h"
#include "monitor/precise/precise_files.h"
#include "monitor/precise/precise_scan.h"
#include "monitor/precise/precise_snapshot.h"

namespace tw {

// The precise report: each change once, by the file's path (edits, permission changes, real
// moves and real copies; precise_classification.h). Its baseline is the tracked files of the
// precise snapshot, which belongs to one generation of the snapshot file; the snapshot file
// itself it keeps as the report by name does. While it has no baseline it trusts (none yet,
// one of another generation, version or directory, or one not whole) it reports by name, for
// one cycle, says so, and takes its baseline with that cycle.
class PreciseMode final : public ReportMode {
  public:
    SnapshotPart beginLoad(const std::string& snapshotPath, std::string_view directory) override;
    void loadEntries(EntryList&& entries) override;

    ScanShare& scanShare() override;
    void keepScan(int ListNo) override;
    void dropScan() override;
    void keepUnreadable(const std::vector<IoError>& folders, const std::string& root) override;

    std::string classify(const ClassifyContext& out) override;

    void releaseBaseline(bool changesFound) override;
    void stage(Commit& commit, const SnapshotStage& snapshot, int ListNo) override;
    void adopt(int ListNo) override;

    const ByNameMode& byName() const override { return byName_; }
    const PreciseBaseline& baseline() const { return baseline_; }

  private:
    std::string classifyPrecisely(const ClassifyContext& out);
    // The files of the baseline below folders that stay unreadable, and their entries.
    void keepFilesBelow(const std::vector<IoError>& folders, const std::string& root);

    ByNameMode byName_;  // the snapshot file, and the cycle by name when there is no baseline
    PreciseBaseline baseline_;
    PreciseScan share_;
    TrackedFiles scan_;  // the tracked files of the current scan (of the baseline taken)
    // The generation of the snapshot file staged with the precise snapshot, until it is
    // committed.
    std::optional<SnapshotGeneration> stagedGeneration_;
};

}  // namespace tw
