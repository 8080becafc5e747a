#include "monitor/cycle/monitor.h"

#include <algorithm>

#include "monitor/by_name/entry_scan.h"
#include "monitor/by_name/snapshot.h"
#include "monitor/precise/precise_classification.h"
#include "monitor/precise/precise_scan.h"
#include "monitor/precise/precise_snapshot.h"
#include "monitor/scan/skip_folders.h"
#include "platform/diagnostics.h"
#include "platform/text.h"
#include "platform/timestamp.h"

namespace tw {

Monitor::Monitor(std::string programFolder, FileSystem& fileSystem, const Clock& clock)
    : programFolder_(std::move(programFolder)), fileSystem_(fileSystem), clock_(clock) {}

ScanOutcome Monitor::ScanDirectoryTree(const std::string& FolderPath, int ListNo) {
    if (!trimBlanks(skipText).empty()) {
        SkipDirs = splitSkipText(skipText);
    }
    ScanOptions options;
    // An empty skip text skips nothing, and leaves SkipDirs as it was.
    if (!trimBlanks(skipText).empty()) {
        options.skipDirs = SkipDirs;
    }
    options.nameFilter = nameFilter;
    options.threads = scanThreads;
    options.stop = stop;
    options.progress = progress;
    EntryScan byName;
    PreciseScan byPath;
    // Room for a little more than the baseline has, so that the store grows no copies.
    const TrackedFiles& before = preciseBaseline.files();
    byPath.expect(before.size() + before.size() / 32, before.nameBytes() + before.nameBytes() / 32);
    ScanShare& share = precise ? static_cast<ScanShare&>(byPath) : byName;
    const ScanOutcome outcome = scanTree(fileSystem_, FolderPath, options, share);
    if (outcome.usable()) {
        unreadableFolders.clear();
        for (const IoError& folder : outcome.unreadableFolders) {
            unreadableFolders.push_back(folder.path);
        }
    }
    EntryList entries = precise ? byPath.takeEntries() : byName.takeEntries();
    EntryList& list = ListNo == 1 ? List1 : List2;
    if (list.empty()) {
        list = std::move(entries);  // sorted already: no second look at its order
    } else {
        mergeEntries(list, std::move(entries));
    }
    if (!precise) {
        return outcome;
    }
    if (preciseScan.empty()) {
        preciseScan = byPath.takeFiles();
    } else {
        preciseScan.append(byPath.takeFiles());
        preciseScan.sort();
    }
    return outcome;
}

BaselineOutcome Monitor::PopulateList1(const std::string& ParentDirPath) {
    List1.clear();
    preciseScan = TrackedFiles();
    if (!precise) {
        preciseBaseline.clear();
    }
    SnapshotPath = programFolder_ + std::string(kSnapshotFileName);
    // A cycle that a crash cut short is settled before its snapshot is read.
    recoverCommit(programFolder_);
    if (precise) {
        preciseBaseline.load(SnapshotPath, ParentDirPath);
    }
    // A precise cycle compares the precise baseline: the entries are read only for a cycle
    // by name.
    SnapshotLoad load =
        readSnapshot(SnapshotPath, ParentDirPath, committedFacts(programFolder_, kSnapshotFileName),
                     reportsPrecisely() ? SnapshotPart::Header : SnapshotPart::Whole);
    switch (load.state) {
        case SnapshotLoad::State::Loaded:
            loadUnreadableFolders();
            if (load.droppedLines > 0) {
                reportProblem("the snapshot " + SnapshotPath + " held " +
                              std::to_string(load.droppedLines) +
                              " lines that are not file entries; they were left out");
            }
            PeriodFrom = std::move(load.takenAt);
            List1 = std::move(load.entries);
            sortEntries(List1);
            hasBaseline_ = true;
            return BaselineOutcome{true, {}, IoResult()};
        case SnapshotLoad::State::Unreadable:
            reportProblem("cannot read the snapshot, scanning the tree again: " +
                          load.error->describe());
            break;
        case SnapshotLoad::State::Truncated:
            reportProblem("the snapshot " + SnapshotPath +
                          " ends before its second line, scanning the tree again");
            break;
        case SnapshotLoad::State::NotWhole:
            reportProblem("the snapshot " + SnapshotPath + " is not whole (" + load.notWhole +
                          "); a new baseline is taken, and changes are reported from the next "
                          "cycle on");
            break;
        case SnapshotLoad::State::Missing:
        case SnapshotLoad::State::OtherDirectory:
            break;
    }
    BaselineOutcome outcome;
    outcome.scan = ScanDirectoryTree(ParentDirPath, 1);
    PeriodFrom = timestampText(clock_.wallNow());
    // A tree that could not be opened, a scan that was stopped, or one that the tree changed
    // under is not a baseline: a snapshot of it would make files look added (or deleted) that
    // were there all along.
    hasBaseline_ = outcome.usable();
    if (!hasBaseline_) {
        if (outcome.scan.treeChanged) {
            reportProblem("no baseline was taken: " + outcome.scan.trouble());
        }
        return outcome;
    }
    Commit commit(programFolder_);
    stageBaseline(commit, ParentDirPath, PeriodFrom, List1);
    outcome.writeError = commit.finish();
    if (!outcome.writeError.ok()) {
        reportProblem("cannot write the snapshot: " + outcome.writeError->describe());
    } else if (precise) {
        adoptPreciseBaseline();
    }
    return outcome;
}

void Monitor::stageBaseline(Commit& commit, std::string_view directory, std::string_view takenAt,
                            const EntryList& entries) {
    AtomicFileWriter& snapshot = commit.replace(std::string(kSnapshotFileName));
    writeSnapshotTo(snapshot, directory, takenAt, entries);
    stageUnreadableFolders(commit);
    stagedGeneration.reset();
    if (!precise) {
        return;
    }
    // The snapshot file written out first, so that its temporary file, which the commit
    // renames into place as it is, gives the generation the precise snapshot goes with.
    if (!snapshot.finish().ok()) {
        return;  // the commit fails as a whole, and says why
    }
    stagedGeneration = generationOf(snapshot.temporaryPath());
    if (stagedGeneration) {
        writePreciseSnapshotTo(commit.replace(std::string(kPreciseSnapshotFileName)), directory,
                               *stagedGeneration, preciseScan);
    }
}

void Monitor::adoptPreciseBaseline() {
    if (stagedGeneration) {
        preciseBaseline.adopt(std::move(preciseScan), *stagedGeneration);
    }
    preciseScan = TrackedFiles();
    stagedGeneration.reset();
}

void Monitor::stageUnreadableFolders(Commit& commit) const {
    writeUnreadableFolders(commit.replace(std::string(kUnreadableFoldersFileName)),
                           unreadableFolders);
}

void Monitor::loadUnreadableFolders() {
    if (auto folders =
            readUnreadableFolders(programFolder_ + std::string(kUnreadableFoldersFileName),
                                  committedFacts(programFolder_, kUnreadableFoldersFileName))) {
        unreadableFolders = std::move(*folders);
    }
}

BaselineOutcome Monitor::adoptWrittenBaseline(std::string takenAt) {
    if (precise) {
        List1.clear();  // the precise baseline, committed with the snapshot, is compared
    } else {
        if (List1.empty()) {
            List1 = List2;  // a copy costs less than reading a million lines back; List2 stays
        }
        preciseBaseline.clear();
    }
    preciseScan = TrackedFiles();
    PeriodFrom = std::move(takenAt);
    hasBaseline_ = true;
    return BaselineOutcome{true, {}, IoResult()};
}

ChangeWriter Monitor::changeWriter() {
    ChangeWriter writer(List3, List4, PeriodFrom, parentPathText, clock_);
    writer.observeWith(changeObserver);
    return writer;
}

void Monitor::WriteNewProgram() {
    ChangeWriter out = changeWriter();
    ChangeClassifier(List1, List2).WriteNewProgram(out);
}

void Monitor::WriteClosedProgram() {
    ChangeWriter out = changeWriter();
    ChangeClassifier(List1, List2).WriteClosedProgram(out);
}

void Monitor::WriteMovedOrCopied() {
    ChangeWriter out = changeWriter();
    ChangeClassifier(List1, List2).WriteMovedOrCopied(out);
}

void Monitor::classifyChanges() {
    ChangeWriter out = changeWriter();
    tw::classifyChanges(List1, List2, out);
}

void Monitor::classifyPrecisely() {
    CopyReading reading;
    reading.root = ParentDir;
    reading.stop = stop;
    PreciseOutcome outcome = tw::classifyPrecisely(preciseBaseline.files(), preciseScan, reading);
    if (outcome.notCompared > 0) {
        reportProblem(std::to_string(outcome.notCompared) +
                      " new files were not compared with others for copies, the cycle's "
                      "reading limit was reached; they are reported as added");
    }
    const std::string periodTo = timestampText(clock_.wallNow());
    const std::string_view parentPath = trimBlanks(parentPathText);
    for (const PreciseChange& change : outcome.changes) {
        List3.push_back(notificationLine(change));
        List4.push_back(reportRow(change, PeriodFrom, periodTo, parentPath));
        if (changeObserver != nullptr) {
            observePreciseChange(*changeObserver, change, parentPath, PeriodFrom, periodTo);
        }
    }
    preciseChanges = std::move(outcome.changes);
}

bool Monitor::ValueInList(std::string_view StringToCheck, std::string_view ListToCheckIn) const {
    const std::string_view code = trimBlanks(ListToCheckIn);
    const EntryList* list = code == "L1" ? &List1 : code == "L2" ? &List2 : nullptr;
    return list != nullptr && std::find(list->begin(), list->end(), StringToCheck) != list->end();
}

}  // namespace tw
