#include "monitor/precise/precise_mode.h"

#include "monitor/precise/precise_change.h"
#include "monitor/precise/precise_classification.h"
#include "monitor/scan/folder_path.h"
#include "platform/diagnostics.h"
#include "platform/text.h"
#include "platform/timestamp.h"

namespace tw {

SnapshotPart PreciseMode::beginLoad(const std::string& snapshotPath, std::string_view directory) {
    byName_.beginLoad(snapshotPath, directory);
    scan_ = TrackedFiles();
    baseline_.load(snapshotPath, directory);
    // A precise cycle compares the precise baseline: the entries are read only for a cycle
    // by name.
    return baseline_.trusted() ? SnapshotPart::Header : SnapshotPart::Whole;
}

void PreciseMode::loadEntries(EntryList&& entries) {
    byName_.loadEntries(std::move(entries));
}

ScanShare& PreciseMode::scanShare() {
    // Room for a little more than the baseline has, so that the store grows no copies.
    const TrackedFiles& before = baseline_.files();
    share_.expect(before.size() + before.size() / 32, before.nameBytes() + before.nameBytes() / 32);
    return share_;
}

void PreciseMode::keepScan(int ListNo) {
    byName_.keepEntries(ListNo, share_.takeEntries());
    if (scan_.empty()) {
        scan_ = share_.takeFiles();
    } else {
        scan_.append(share_.takeFiles());
        scan_.sort();
    }
}

void PreciseMode::dropScan() {
    byName_.dropScan();
    scan_ = TrackedFiles();
}

void PreciseMode::keepUnreadable(const std::vector<IoError>& folders, const std::string& root) {
    if (baseline_.trusted()) {
        keepFilesBelow(folders, root);
    } else {
        byName_.keepUnreadable(folders, root);
    }
}

// Only the files the baseline knows below those folders are made again, with their entries:
// a folder that stays unreadable does so at every cycle, and making the entries of the whole
// tree again would cost as much as the scan's own.
void PreciseMode::keepFilesBelow(const std::vector<IoError>& folders, const std::string& root) {
    const std::string rootPath = withoutTrailingSlashes(root);
    std::vector<std::string> below;
    below.reserve(folders.size());
    for (const IoError& folder : folders) {
        below.emplace_back(pathBelow(rootPath, folder.path));
    }
    TrackedFiles kept = filesMissingBelow(scan_, baseline_.files(), below);
    if (kept.empty()) {
        return;
    }
    byName_.keepEntries(2, entriesOf(kept, folderOwnName(root)));
    scan_.append(std::move(kept));
    scan_.sort();
}

std::string PreciseMode::classify(const ClassifyContext& out) {
    if (baseline_.trusted()) {
        return classifyPrecisely(out);
    }
    byName_.classify(out);
    return "reported by name this time: " + baseline_.distrust() +
           "; from now on each change is reported once";
}

std::string PreciseMode::classifyPrecisely(const ClassifyContext& out) {
    CopyReading reading;
    reading.fileSystem = &out.fileSystem;
    reading.root = out.root;
    reading.stop = out.stop;
    PreciseOutcome outcome = tw::classifyPrecisely(baseline_.files(), scan_, reading);
    if (outcome.notCompared > 0) {
        reportProblem(std::to_string(outcome.notCompared) +
                      " new files were not compared with others for copies, the cycle's "
                      "reading limit was reached; they are reported as added");
    }
    // One Period To for the whole block.
    const std::string periodTo = timestampText(out.clock.wallNow());
    const std::string_view parentPath = trimBlanks(out.parentPathText);
    for (const PreciseChange& change : outcome.changes) {
        out.List3.push_back(notificationLine(change));
        out.List4.push_back(reportRow(change, out.periodFrom, periodTo, parentPath));
        if (out.observer != nullptr) {
            observePreciseChange(*out.observer, change, parentPath, out.periodFrom, periodTo);
        }
    }
    return {};
}

void PreciseMode::releaseBaseline(bool /*changesFound*/) {
    byName_.releaseBaseline(true);  // the precise baseline is compared, never List1
}

void PreciseMode::stage(Commit& commit, const SnapshotStage& snapshot, int ListNo) {
    AtomicFileWriter& snapshotFile = byName_.stageSnapshot(commit, snapshot, ListNo);
    stagedGeneration_.reset();
    // The snapshot file written out first, so that its temporary file, which the commit
    // renames into place as it is, gives the generation the precise snapshot goes with.
    if (!snapshotFile.finish().ok()) {
        return;  // the commit fails as a whole, and says why
    }
    stagedGeneration_ = generationOf(snapshotFile.temporaryPath());
    if (stagedGeneration_) {
        writePreciseSnapshotTo(commit.replace(std::string(kPreciseSnapshotFileName)),
                               snapshot.directory, *stagedGeneration_, scan_);
    }
}

void PreciseMode::adopt(int ListNo) {
    if (stagedGeneration_) {
        baseline_.adopt(std::move(scan_), *stagedGeneration_);
    }
    scan_ = TrackedFiles();
    stagedGeneration_.reset();
    if (ListNo == 2) {
        byName_.List1.clear();  // the precise baseline, committed with the snapshot, is compared
    }
}

}  // namespace tw
