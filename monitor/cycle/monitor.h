#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/by_name/classification.h"
#include "monitor/by_name/entry_list.h"
#include "monitor/precise/precise_baseline.h"
#include "monitor/precise/precise_change.h"
#include "monitor/precise/precise_files.h"
#include "monitor/scan/file_system.h"
#include "monitor/scan/tree_scan.h"
#include "platform/clock.h"
#include "platform/commit.h"
#include "platform/io_error.h"
#include "platform/spooled_lines.h"

namespace tw {

// How PopulateList1 came by the baseline.
struct BaselineOutcome {
    bool fromSnapshot = false;  // read from the snapshot file; otherwise scanned
    ScanOutcome scan;           // the scan, when there was one
    IoResult writeError;        // the new snapshot could not be written; the old one is intact

    // A snapshot read back, or a scan that saw the tree as it stands (see
    // ScanOutcome::usable). Only then was a new snapshot written.
    bool usable() const { return fromSnapshot || scan.usable(); }
};

// The monitor's working state, kept for the life of the program: the baseline and the
// current scan, the lines and rows that classification produces, and the data files. It is
// used from one thread at a time.
class Monitor {
  public:
    Monitor(std::string programFolder, FileSystem& fileSystem, const Clock& clock);

    // The scan settings, as the settings window holds them.
    std::string nameFilter = ".";  // only names holding this text are tracked
    std::string skipText;          // folder paths to pass over, separated by ";"
    std::string parentPathText;    // the monitored directory as typed, untrimmed
    // The precise report (each change once, by path: edits, permission changes, real moves
    // and copies); otherwise changes are reported by name.
    bool precise = false;

    // Tuning and control of the scans this monitor runs.
    unsigned scanThreads = 0;  // 0: one per core
    std::stop_token stop;      // ends a running scan between two folders
    ScanProgress* progress = nullptr;
    // Given every change of a cycle as a record, besides List3 and List4 (null: nobody).
    ChangeObserver* changeObserver = nullptr;

    EntryList List1;     // the baseline, sorted
    EntryList List2;     // the current scan, sorted
    SpooledLines List3;  // notification lines
    SpooledLines List4;  // report rows

    std::string ParentDir;              // the monitored root, trimmed
    std::string PeriodFrom;             // timestamp text of the baseline
    std::string SnapshotPath;           // set by PopulateList1
    std::vector<std::string> SkipDirs;  // the skip text split at ";"

    // The precise report's state: the baseline's tracked files, those of the last scan, and
    // the changes of the last cycle as records (from which List3 and List4 were made).
    PreciseBaseline preciseBaseline;
    TrackedFiles preciseScan;
    std::vector<PreciseChange> preciseChanges;
    // The generation of the snapshot file staged with the precise snapshot, until it is
    // committed.
    std::optional<SnapshotGeneration> stagedGeneration;

    // The folders the last usable scan could not read (a scan that could not open the root,
    // was stopped or met a changing tree tells nothing of them); kept with the snapshot, and
    // read back with it.
    std::vector<std::string> unreadableFolders;
    // Whether List1 holds a baseline: the last PopulateList1 read one or scanned one.
    bool hasBaseline() const { return hasBaseline_; }

    const std::string& programFolder() const { return programFolder_; }
    FileSystem& fileSystem() const { return fileSystem_; }
    const Clock& clock() const { return clock_; }

    // Adds the entries of every tracked file below `FolderPath` to List1 (`ListNo` 1) or
    // List2 (any other value); the list stays sorted and is not cleared first. For the precise
    // report the tracked files are added to preciseScan too.
    ScanOutcome ScanDirectoryTree(const std::string& FolderPath, int ListNo);

    // Makes List1 hold the baseline of `ParentDirPath`: read from the snapshot file when that
    // names the same directory, otherwise scanned and written to a new snapshot file. For
    // the precise report, the precise baseline goes with it (read, or taken with the scan).
    BaselineOutcome PopulateList1(const std::string& ParentDirPath);
    // After List2 was written as the snapshot, taken at `takenAt`: copies it to List1 with that
    // PeriodFrom, the state PopulateList1 would read back from the file, without reading it.
    // For the precise report List1 stays empty: the precise baseline was committed with it.
    // By name, List1 is empty, or holds the same entries already (the tree is unchanged),
    // and is then kept.
    BaselineOutcome adoptWrittenBaseline(std::string takenAt);

    // Whether this cycle reports precisely: the precise report is chosen and its baseline is
    // trusted. Otherwise it reports by name.
    bool reportsPrecisely() const { return precise && preciseBaseline.trusted(); }

    // Change classification of List1 against List2. Each procedure appends notification
    // lines to List3 and report rows to List4 (Period From is PeriodFrom, Period To the
    // time the row is built, Parent Path the trimmed parentPathText) and clears nothing.
    // The three are kept under the program's own names so that each step can be checked
    // alone; only tests call them, the cycle calls classifyChanges.
    // Deleted files: baseline entries whose name no current entry has.
    void WriteNewProgram();
    // Added files: current entries whose name no baseline entry has.
    void WriteClosedProgram();
    // Files whose name stands in other folders: moved, copied or deleted.
    void WriteMovedOrCopied();
    // The three in that order, with the indexes built once: what a comparison cycle calls.
    void classifyChanges();
    // The precise classification of the precise baseline against preciseScan, into
    // preciseChanges, List3 and List4 (one Period To for the whole block).
    void classifyPrecisely();

    // Whether `StringToCheck` equals an entry of List1 (`ListToCheckIn` "L1") or List2
    // ("L2") exactly; any other list code gives false. The code is trimmed of blanks.
    // The program's own lookup, kept under its name; only tests call it.
    bool ValueInList(std::string_view StringToCheck, std::string_view ListToCheckIn) const;

    // Puts the snapshot of `entries` (line 1 `directory`, line 2 `takenAt`) and the folders
    // its scan could not read into `commit`; for the precise report, the precise snapshot of
    // preciseScan too, of the generation of that snapshot file.
    void stageBaseline(Commit& commit, std::string_view directory, std::string_view takenAt,
                       const EntryList& entries);
    // Once that commit is finished: preciseScan is the precise baseline.
    void adoptPreciseBaseline();
    // Puts the folders the last scan could not read into `commit`, on their own.
    void stageUnreadableFolders(Commit& commit) const;

  private:
    ChangeWriter changeWriter();
    // The unreadable folders kept with the snapshot just read, when they go with it.
    void loadUnreadableFolders();

    std::string programFolder_;
    FileSystem& fileSystem_;
    const Clock& clock_;
    bool hasBaseline_ = false;
};

}  // namespace tw
