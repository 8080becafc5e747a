#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "monitor/by_name/by_name_mode.h"
#include "monitor/change_record.h"
#include "monitor/cycle/comparison_cycle.h"
#include "monitor/cycle/report_mode.h"
#include "monitor/cycle/report_modes.h"
#include "monitor/monitor_inputs.h"
#include "monitor/scan/file_system.h"
#include "monitor/scan/tree_scan.h"
#include "platform/change_report.h"
#include "platform/clock.h"

namespace tw {

// The monitor: what one watched tree needs for the life of the program, and the comparison
// cycle over it. It holds the settings of the tree, the report mode that owns the baseline,
// and the changes of the last cycle; the timer of the window or the loop of treewarden-cli
// only schedules its cycles. It is used from one thread at a time.
class Monitor {
  public:
    Monitor(std::string programFolder, FileSystem& fileSystem, const Clock& clock);

    // What to scan and how to report it, as a start of monitoring takes it from the
    // settings. Another report mode, or other files tracked, than before starts without a
    // baseline.
    void useInputs(const MonitorInputs& inputs);

    // Tuning and control of the scans this monitor runs.
    void setScanThreads(unsigned threads) { scanThreads_ = threads; }  // 0: one per core
    void setStop(std::stop_token stop) { stop_ = std::move(stop); }    // ends a running scan
    const std::stop_token& stopToken() const { return stop_; }
    void showProgress(ScanProgress* progress) { progress_ = progress; }  // null: nobody
    // Given every change of a cycle as a record, besides List3 and List4 (null: nobody).
    void observeChanges(ChangeObserver* observer) { observer_ = observer; }
    // Counts the reading of files' contents, for a progress line (null: nobody).
    void showContentProgress(DigestProgress* progress) { content_.progress = progress; }
    // Has the next cycle read every file's bytes again, whatever their stamps say.
    void verifyNextCycle() { content_.verify = true; }
    // The program prints List3 after each cycle: the lines are kept with the cycle's commit
    // until it says they were printed (unprinted_lines.h).
    void keepLinesUntilPrinted(bool keep) { keepLines_ = keep; }

    // Adds the tracked files below `FolderPath` to the baseline (`ListNo` 1) or to the
    // current scan (any other value), as the report mode keeps them; nothing is cleared
    // first.
    ScanOutcome ScanDirectoryTree(const std::string& FolderPath, int ListNo);

    // Makes the report mode hold the baseline of `ParentDirPath`: read from the snapshot file
    // when that names the same directory and holds the files tracked now, otherwise scanned
    // and written to a new snapshot file (for the precise report with the precise snapshot
    // beside it).
    BaselineOutcome PopulateList1(const std::string& ParentDirPath);

    // One comparison cycle (comparison_cycle.cpp): scan the tree, classify it against the
    // baseline into List3 and List4, and when anything changed report it to `report` and hand
    // it to the mail step (null: mail is off); then make the scan the new baseline.
    //
    // What could not be read is never reported as deleted. A root that cannot be opened, or
    // a folder that the last scan could read and this one cannot, holds the whole cycle back:
    // nothing is reported and the baseline and the snapshot stay, so the next cycle that can
    // read them again compares against the old baseline and nothing is lost. A folder that
    // stays unreadable from one scan to the next does not hold monitoring back: its files
    // keep their baseline until it can be read again.
    CycleOutcome CompareLists(ChangeReport& report, MailStep* SendMailEmail);

    // In between cycles, with a baseline: the report mode's work in the background (the
    // precise report reads the contents it lacks), until it is through or the stop comes;
    // its reads at the idle I/O class when `idleIo`.
    FillOutcome fill(bool idleIo);
    // How much of the tracked files' contents the report mode knows. Safe to call from any
    // thread while fill() or a cycle runs (not while useInputs() does).
    ContentShare contentShare() const { return mode_->contentShare(); }

    // The changes of the last cycle.
    const CycleChanges& changes() const { return changes_; }
    const ReportMode& reportMode() const { return *mode_; }
    // The entries of the snapshot file: the baseline List1 and the current scan List2.
    const ByNameMode& byName() const { return mode_->byName(); }

    const std::string& periodFrom() const { return PeriodFrom; }
    const std::string& snapshotPath() const { return SnapshotPath; }
    const std::vector<std::string>& skipDirs() const { return SkipDirs; }

    // The report mode with its baseline and lists, for the end of the process to take back
    // at once (cli/left_at_exit.h); the monitor is done with then.
    std::unique_ptr<ReportMode> leaveMode() { return std::move(mode_); }

  private:
    // The steps of CompareLists (comparison_cycle.cpp).
    CycleOutcome takeMissingBaseline();
    std::optional<CycleOutcome> scanCurrentTree();
    CycleOutcome heldBack(std::string reason);

    // The unreadable folders kept with the snapshot just read, when they go with it.
    void loadUnreadableFolders();
    // Why the snapshot just read holds other files than those tracked now, or "".
    std::string otherTrackedNames() const;

    const std::string programFolder_;
    FileSystem& fileSystem_;
    const Clock& clock_;

    // The settings of the tree.
    std::string nameFilter_ = ".";  // only names holding this text are tracked
    bool everyFile_ = false;        // every file is tracked
    std::string skipText_;          // folder paths to pass over, separated by ";"
    std::string parentPathText_;    // the monitored directory as typed, untrimmed
    ReportModeKind modeKind_ = ReportModeKind::ByName;
    std::unique_ptr<ReportMode> mode_;

    unsigned scanThreads_ = 0;
    std::stop_token stop_;
    ScanProgress* progress_ = nullptr;
    ChangeObserver* observer_ = nullptr;
    ContentChecks content_;
    bool keepLines_ = false;

    std::string ParentDir;              // the monitored root, trimmed
    std::string PeriodFrom;             // timestamp text of the baseline
    std::string SnapshotPath;           // set by PopulateList1
    std::vector<std::string> SkipDirs;  // the skip text split at ";"
    CycleChanges changes_;
    // The folders the last usable scan could not read (a scan that could not open the root,
    // was stopped or met a changing tree tells nothing of them); kept with the snapshot, and
    // read back with it.
    std::vector<std::string> unreadableFolders_;
    std::uint64_t lineBreakFiles_ = 0;  // of the last usable scan
    bool hasBaseline_ = false;
};

}  // namespace tw
