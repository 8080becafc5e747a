// One comparison cycle: changes + new baseline = cycle(baseline, scan, now). The monitor
// scans the tree into its report mode, the mode classifies the scan against its baseline,
// the cycle's writer commits, reports and mails, and the mode adopts the scan as its
// baseline. Nothing here knows a report mode; nothing here schedules: the window's timer and
// treewarden-cli's loop call it.
#include <algorithm>

#include "monitor/by_name/snapshot.h"
#include "monitor/cycle/cycle_writer.h"
#include "monitor/cycle/monitor.h"
#include "platform/commit.h"
#include "platform/diagnostics.h"
#include "platform/text.h"
#include "platform/timestamp.h"

namespace tw {
namespace {

// The folders this scan could not read that the last scan could.
std::vector<const IoError*> newlyUnreadable(const ScanOutcome& scan,
                                            const std::vector<std::string>& before) {
    std::vector<const IoError*> fresh;
    for (const IoError& folder : scan.unreadableFolders) {
        if (std::find(before.begin(), before.end(), folder.path) == before.end()) {
            fresh.push_back(&folder);
        }
    }
    return fresh;
}

CycleOutcome withResult(CycleOutcome::Result result) {
    CycleOutcome outcome;
    outcome.result = result;
    return outcome;
}

}  // namespace

CycleOutcome Monitor::CompareLists(ChangeReport& report, MailStep* SendMailEmail) {
    if (!hasBaseline_) {
        return takeMissingBaseline();
    }
    if (std::optional<CycleOutcome> early = scanCurrentTree()) {
        return std::move(*early);
    }

    CycleOutcome outcome;
    outcome.lineBreakFiles = lineBreakFiles_;
    outcome.notice = mode_->classify({changes_.List3, changes_.List4, PeriodFrom, parentPathText_,
                                      clock_, observer_, fileSystem_, ParentDir, stop_, content_});
    if (stop_.stop_requested()) {
        return withResult(CycleOutcome::Result::Stopped);  // nothing written: compared afresh
    }
    content_.verify = false;  // asked of one cycle

    mode_->releaseBaseline(!changes_.List3.empty());
    const std::string takenAt = timestampText(clock_.wallNow());
    CycleWriter writer(programFolder_, SnapshotPath, report, SendMailEmail, keepLines_);
    const CycleWrites writes =
        writer.write(*mode_, {trimBlanks(parentPathText_), takenAt, unreadableFolders_, everyFile_},
                     changes_, {parentPathText_, PeriodFrom, clock_});
    if (!writes.snapshotError.ok()) {
        // Nothing of the cycle was kept: the same changes, and any more, come next time.
        CycleOutcome failed =
            heldBack("cannot rewrite the snapshot: " + writes.snapshotError->describe());
        failed.snapshotError = writes.snapshotError;
        failed.baseline = PopulateList1(parentPathText_);
        return failed;
    }
    outcome.result =
        writes.reported ? CycleOutcome::Result::Changes : CycleOutcome::Result::NoChanges;
    outcome.report = writes.report;
    outcome.mailSent = writes.mailSent;
    outcome.snapshotLocked = writes.snapshotLocked;
    if (writes.snapshotLocked) {
        // The old snapshot stands: the same changes come again at the next cycle.
        outcome.baseline = PopulateList1(parentPathText_);
        return outcome;
    }
    // What PopulateList1 would read back from the files just written.
    mode_->adopt(2);
    PeriodFrom = takenAt;
    hasBaseline_ = true;
    outcome.baseline.fromSnapshot = true;
    return outcome;
}

// The start could not read the tree: the baseline is taken now, and changes are reported
// from the next cycle on.
CycleOutcome Monitor::takeMissingBaseline() {
    CycleOutcome outcome;
    outcome.baseline = PopulateList1(parentPathText_);
    outcome.result = outcome.baseline.usable() ? CycleOutcome::Result::BaselineBuilt
                                               : CycleOutcome::Result::HeldBack;
    if (!outcome.baseline.usable()) {
        outcome.heldBackReason = outcome.baseline.scan.trouble();
    }
    return outcome;
}

// Scans the tree into the mode's current scan and gives the files of folders that stay
// unreadable their baseline again; an outcome when the cycle ends there: stopped, or held
// back because what the scan holds is not the tree as it is.
std::optional<CycleOutcome> Monitor::scanCurrentTree() {
    mode_->dropScan();
    changes_.clear();
    const std::vector<std::string> unreadableBefore = unreadableFolders_;
    const ScanOutcome scan = ScanDirectoryTree(ParentDir, 2);
    if (scan.cancelled) {
        return withResult(CycleOutcome::Result::Stopped);
    }
    if (!scan.usable()) {
        // The root cannot be read, or the tree kept changing while it was read: what the scan
        // holds is not the tree, and comparing it would report what was not there.
        return heldBack(scan.trouble());
    }
    if (const auto fresh = newlyUnreadable(scan, unreadableBefore); !fresh.empty()) {
        std::string reason = "a folder can no longer be read: " + fresh.front()->describe();
        if (fresh.size() > 1) {
            reason += " (and " + std::to_string(fresh.size() - 1) + " more folders)";
        }
        // Kept with the snapshot, so that the next cycle, in this run or the next, knows them
        // and a folder that stays unreadable holds back this cycle only.
        Commit commit(programFolder_);
        writeUnreadableFolders(commit.replace(std::string(kUnreadableFoldersFileName)),
                               unreadableFolders_);
        if (const IoResult error = commit.finish(); !error.ok()) {
            reportError("cannot keep the folders that cannot be read: " + error->describe());
        }
        return heldBack(std::move(reason));
    }
    if (!scan.unreadableFolders.empty()) {
        mode_->keepUnreadable(scan.unreadableFolders, ParentDir);
    }
    return std::nullopt;
}

CycleOutcome Monitor::heldBack(std::string reason) {
    reportError("nothing reported this time: " + reason);
    mode_->dropScan();
    CycleOutcome outcome = withResult(CycleOutcome::Result::HeldBack);
    outcome.heldBackReason = std::move(reason);
    return outcome;
}

}  // namespace tw
