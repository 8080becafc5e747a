/*
 * Holds what one watched tree needs between cycles and gets it a baseline to compare with.
 * useInputs() sets what is tracked; PopulateList1() then reads the snapshot back or, when it
 * cannot be used, runs ScanDirectoryTree() for list 1 and commits the result. The report mode
 * keeps the entries themselves, while the monitor keeps what goes with them: the period start, the
 * unreadable folders and hasBaseline_. A change of mode or of everyFile_ clears that flag, and
 * fill() does nothing until it is set again.
 */
#include "monitor/cycle/monitor.h"

#include "monitor/by_name/snapshot.h"
#include "monitor/scan/skip_folders.h"
#include "platform/commit.h"
#include "platform/diagnostics.h"
#include "platform/text.h"
#include "platform/timestamp.h"

namespace tw {

// modeKind_ is declared before mode_, so its default is already set when the mode is made from it.
Monitor::Monitor(std::string programFolder, FileSystem& fileSystem, const Clock& clock)
    : programFolder_(std::move(programFolder)),
      fileSystem_(fileSystem),
      clock_(clock),
      mode_(makeReportMode(modeKind_)) {}

void Monitor::useInputs(const MonitorInputs& inputs) {
    ParentDir = inputs.ParentDir;
    parentPathText_ = inputs.parentPathText;
    skipText_ = inputs.skipText;
    nameFilter_ = inputs.nameFilter;
    if (inputs.everyFile != everyFile_) {
        everyFile_ = inputs.everyFile;
        hasBaseline_ = false;  // the baseline holds other files than a scan would now
    }
    content_.verifyDays = inputs.verifyDays;
    const ReportModeKind kind = inputs.precise ? ReportModeKind::Precise : ReportModeKind::ByName;
    // mode_ is null once leaveMode() has taken it, so a new one is made then even when the kind is
    // the same. A new mode holds no baseline, hence the cleared flag.
    if (kind != modeKind_ || !mode_) {
        modeKind_ = kind;
        mode_ = makeReportMode(kind);
        hasBaseline_ = false;
    }
}

// Scans into the mode's share, then has the mode file it under ListNo. The share is kept even when
// the outcome is not usable, so the caller must check the outcome before treating the list as
// complete.
ScanOutcome Monitor::ScanDirectoryTree(const std::string& FolderPath, int ListNo) {
    ScanOptions options;
    // An empty skip text skips nothing, and leaves SkipDirs as it was.
    if (!trimBlanks(skipText_).empty()) {
        SkipDirs = splitSkipText(skipText_);
        options.skipDirs = SkipDirs;
    }
    options.nameFilter = nameFilter_;
    options.everyFile = everyFile_;
    options.threads = scanThreads_;
    options.stop = stop_;
    options.progress = progress_;
    ScanOutcome outcome = scanTree(fileSystem_, FolderPath, options, mode_->scanShare());
    if (outcome.usable()) {
        lineBreakFiles_ = outcome.lineBreakFiles;
        // Replaced as a whole, and only by a usable scan, so a stopped scan does not erase what
        // the last usable one found unreadable.
        unreadableFolders_.clear();
        for (const IoError& folder : outcome.unreadableFolders) {
            unreadableFolders_.push_back(folder.path);
        }
    }
    mode_->keepScan(ListNo);
    return outcome;
}

BaselineOutcome Monitor::PopulateList1(const std::string& ParentDirPath) {
    SnapshotPath = programFolder_ + std::string(kSnapshotFileName);
    // A cycle that a crash cut short is settled before its snapshot is read.
    recoverCommit(programFolder_);
    // beginLoad() must come first: it drops the old baseline, and its answer decides which part
    // readSnapshot() reads.
    const SnapshotPart part = mode_->beginLoad(SnapshotPath, ParentDirPath);
    SnapshotLoad load = readSnapshot(SnapshotPath, ParentDirPath,
                                     committedFacts(programFolder_, kSnapshotFileName), part);
    BaselineOutcome outcome;
    switch (load.state) {
        case SnapshotLoad::State::Loaded:
            outcome.notice = otherTrackedNames();
            // A whole snapshot of other files is not loaded: the break leads to the scan below
            // with notice set and distrust empty, so the reason is reported once.
            if (!outcome.notice.empty()) {
                reportProblem(outcome.notice);
                break;
            }
            loadUnreadableFolders();
            if (load.droppedLines > 0) {
                reportProblem("the snapshot " + SnapshotPath + " held " +
                              std::to_string(load.droppedLines) +
                              " lines that are not file entries; they were left out");
            }
            PeriodFrom = std::move(load.takenAt);
            mode_->loadEntries(std::move(load.entries));
            hasBaseline_ = true;
            outcome.fromSnapshot = true;
            return outcome;
        case SnapshotLoad::State::Unreadable:
            outcome.distrust =
                "cannot read the snapshot, scanning the tree again: " + load.error->describe();
            break;
        case SnapshotLoad::State::Truncated:
            outcome.distrust = "the snapshot " + SnapshotPath +
                               " ends before its second line, scanning the tree again";
            break;
        case SnapshotLoad::State::NotWhole:
            outcome.distrust = "the snapshot " + SnapshotPath + " is not whole (" + load.notWhole +
                               "); a new baseline is taken, and changes are reported from the "
                               "next cycle on";
            break;
        case SnapshotLoad::State::NotAsWritten:
            outcome.distrust =
                "the snapshot " + SnapshotPath +
                " is not the one the last cycle wrote (its length or checksum is not what " +
                std::string(kCommitRecordName) +
                " recorded for it); a new baseline is taken, and changes are reported from the "
                "next cycle on (to have a snapshot that was put back on purpose read, remove " +
                std::string(kCommitRecordName) + " first)";
            break;
        // No snapshot, or one of another directory, is an ordinary start: distrust stays empty and
        // the scan follows without a message.
        case SnapshotLoad::State::Missing:
        case SnapshotLoad::State::OtherDirectory:
            break;
    }
    if (!outcome.distrust.empty()) {
        reportError(outcome.distrust);
    }
    outcome.scan = ScanDirectoryTree(ParentDirPath, 1);
    PeriodFrom = timestampText(clock_.wallNow());
    // A tree that could not be opened, a scan that was stopped, or one that the tree changed
    // under is not a baseline: a snapshot of it would make files look added (or deleted) that
    // were there all along.
    hasBaseline_ = outcome.usable();
    if (!hasBaseline_) {
        if (outcome.scan.treeChanged) {
            reportError("no baseline was taken: " + outcome.scan.trouble());
        }
        return outcome;
    }
    Commit commit(programFolder_);
    mode_->stage(commit, {ParentDirPath, PeriodFrom, unreadableFolders_, everyFile_}, 1);
    outcome.writeError = commit.finish();
    // A failed write leaves hasBaseline_ true, since the scan in memory is still usable. Only
    // adopt() is left out, because it may follow only a finished commit.
    if (!outcome.writeError.ok()) {
        reportError("cannot write the snapshot: " + outcome.writeError->describe());
    } else {
        mode_->adopt(1);
    }
    return outcome;
}

// Compares the kind of names recorded beside the snapshot with everyFile_. With Filtered recorded
// and everyFile_ true, for example, it returns the first message; when both agree it returns an
// empty string, which lets PopulateList1() load the entries.
std::string Monitor::otherTrackedNames() const {
    const SnapshotNames names =
        readSnapshotNames(programFolder_ + std::string(kTrackedNamesFileName),
                          committedFacts(programFolder_, kTrackedNamesFileName));
    const SnapshotNames tracked = everyFile_ ? SnapshotNames::EveryFile : SnapshotNames::Filtered;
    if (names == tracked) {
        return {};
    }
    const std::string newBaseline =
        ": a new baseline is taken, and changes are reported from the next cycle on";
    switch (names) {
        case SnapshotNames::Filtered:
            return "the snapshot " + SnapshotPath +
                   " holds only names with a dot that are not hidden, and every file is "
                   "tracked now" +
                   newBaseline;
        case SnapshotNames::EveryFile:
            return "the snapshot " + SnapshotPath +
                   " holds every file, and only names with a dot that are not hidden are "
                   "tracked now" +
                   newBaseline;
        // Unknown never equals tracked, so it ends in the message below the switch and leads to a
        // new baseline too.
        case SnapshotNames::Unknown:
            break;
    }
    return "the snapshot " + SnapshotPath + " does not say which files it holds (its " +
           std::string(kTrackedNamesFileName) + " is not as it was written)" + newBaseline;
}

// Without a baseline the result is the default one: no files filled, not stopped, no error.
FillOutcome Monitor::fill(bool idleIo) {
    if (!hasBaseline_) {
        return {};
    }
    return mode_->fill({fileSystem_, ParentDir, stop_, idleIo, content_.progress});
}

void Monitor::loadUnreadableFolders() {
    if (auto folders =
            readUnreadableFolders(programFolder_ + std::string(kUnreadableFoldersFileName),
                                  committedFacts(programFolder_, kUnreadableFoldersFileName))) {
        unreadableFolders_ = std::move(*folders);
    }
}

}  // namespace tw
