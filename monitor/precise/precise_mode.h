#pragma once

#include <atomic>
#include <cstdint>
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

// The precise report: each change once, by the file's path (edits, permission and owner
// changes, real moves and real copies; precise_classification.h), a file known by its bytes. Its
// baseline is the tracked files of the precise snapshot, which belongs to one generation of the
// snapshot file; the snapshot file itself it keeps as the report by name does. While it has no
// baseline it trusts (none yet, one of another generation, version or directory, or one not whole)
// it reports by name, for one cycle, says so, and takes its baseline with that cycle.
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

    // Reads the contents the baseline does not know yet, and keeps them with the precise
    // snapshot (of the same generation of the snapshot file): now and then while it reads,
    // and when it is through or stopped.
    FillOutcome fill(const FillContext& context) override;
    ContentShare contentShare() const override;

  private:
    std::string classifyPrecisely(const ClassifyContext& out);
    // Whether this cycle reads every file again: asked for, or due.
    bool verifyThisCycle(const ClassifyContext& out) const;
    // Writes the precise snapshot of the baseline as it stands, its digests found since it
    // was committed with them, when it still goes with the snapshot file.
    IoResult keepFilled();
    // The files the baseline has, and those of them whose contents it knows, counted again.
    void countContents();
    // The files of the baseline below folders that stay unreadable, and their entries.
    void keepFilesBelow(const std::vector<IoError>& folders, const std::string& root);

    ByNameMode byName_;  // the snapshot file, and the cycle by name when there is no baseline
    PreciseBaseline baseline_;
    PreciseScan share_;
    TrackedFiles scan_;  // the tracked files of the current scan (of the baseline taken)
    // Whether the scan's entries were kept as it was taken: for a baseline, whose entries
    // are counted, and for a cycle by name, which compares them. A precise cycle makes them
    // for the snapshot file alone, once it has let its baseline go.
    bool scanEntriesKept_ = false;
    std::string rootOwnName_;  // of the monitored folder, in its files' entries
    // The generation of the snapshot file staged with the precise snapshot, until it is
    // committed.
    std::optional<SnapshotGeneration> stagedGeneration_;
    // When the files of the scan were last all read again, for the snapshot of the scan.
    std::int64_t scanVerifiedAtNs_ = 0;
    std::string snapshotPath_;  // of the snapshot file, whose folder holds the precise one
    std::string directory_;     // the monitored directory, as the snapshots name it
    // Of the baseline: the files with contents, and those whose contents are known.
    std::atomic<std::uint64_t> withContent_{0};
    std::atomic<std::uint64_t> known_{0};
};

}  // namespace tw
