#include "monitor/cycle/comparison_cycle.h"

#include <malloc.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

#include "monitor/by_name/snapshot.h"
#include "monitor/scan/folder_path.h"
#include "platform/commit.h"
#include "platform/diagnostics.h"
#include "platform/file_lock.h"
#include "platform/text.h"
#include "platform/timestamp.h"

namespace tw {
namespace {

std::string currentTimestamp(const Monitor& monitor) {
    return timestampText(monitor.clock().wallNow());
}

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

// Gives the files of folders that stay unreadable their baseline entries again: entries of
// List1 whose folder is named as one of those folders, as often as List1 holds them. A file
// of the same name in a same-named folder that was deleted meanwhile is then found once the
// folder can be read again: late, but not lost.
void keepEntriesOfUnreadableFolders(Monitor& monitor, const ScanOutcome& scan) {
    std::set<std::string, std::less<>> folderNames;
    for (const IoError& folder : scan.unreadableFolders) {
        folderNames.insert(folderOwnName(folder.path));
    }
    EntryList kept;
    auto current = monitor.List2.begin();
    for (const std::string& entry : monitor.List1) {
        const auto pieces = splitAt(entry, ';');
        if (pieces.size() < 2 || folderNames.count(trimBlanks(pieces[1])) == 0) {
            continue;
        }
        // Both lists are sorted: step List2 up to the entry, and keep it when List2 has no
        // copy of it left.
        current = std::lower_bound(
            current, monitor.List2.end(), entry,
            [](const std::string& a, const std::string& b) { return entryLess(a, b); });
        if (current != monitor.List2.end() && *current == entry) {
            ++current;
        } else {
            kept.push_back(entry);
        }
    }
    mergeEntries(monitor.List2, std::move(kept));
}

// The same for the precise report: the files the precise baseline knows below those
// folders, and their entries. Only theirs are made: a folder that stays unreadable does so
// at every cycle, and making the entries of the whole tree again would cost as much as the
// scan's own.
void keepFilesOfUnreadableFolders(Monitor& monitor, const ScanOutcome& scan) {
    std::string root = monitor.ParentDir;
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    const std::size_t below = root == "/" ? 1 : root.size() + 1;
    std::vector<std::string> folders;
    for (const IoError& folder : scan.unreadableFolders) {
        folders.push_back(folder.path.size() > below ? folder.path.substr(below) : "");
    }
    TrackedFiles kept =
        filesMissingBelow(monitor.preciseScan, monitor.preciseBaseline.files(), folders);
    if (kept.empty()) {
        return;
    }
    mergeEntries(monitor.List2, entriesOf(kept, folderOwnName(monitor.ParentDir)));
    monitor.preciseScan.append(std::move(kept));
    monitor.preciseScan.sort();
}

CycleOutcome heldBack(Monitor& monitor, std::string reason) {
    reportProblem("nothing reported this time: " + reason);
    monitor.List2.clear();
    monitor.preciseScan = TrackedFiles();
    CycleOutcome outcome;
    outcome.result = CycleOutcome::Result::HeldBack;
    outcome.heldBackReason = std::move(reason);
    return outcome;
}

CycleOutcome stopped() {
    CycleOutcome outcome;
    outcome.result = CycleOutcome::Result::Stopped;
    return outcome;
}

// Scans the tree into List2 (and, for the precise report, its tracked files) and gives the
// files of folders that stay unreadable their baseline again; an outcome when the cycle ends
// there: stopped, or held back because what the scan holds is not the tree as it is.
std::optional<CycleOutcome> scanCurrentTree(Monitor& monitor) {
    monitor.List2.clear();
    monitor.List3.clear();
    monitor.List4.clear();
    monitor.preciseScan = TrackedFiles();
    monitor.preciseChanges.clear();
    const std::vector<std::string> unreadableBefore = monitor.unreadableFolders;
    const ScanOutcome scan = monitor.ScanDirectoryTree(monitor.ParentDir, 2);
    if (scan.cancelled) {
        return stopped();
    }
    if (!scan.usable()) {
        // The root cannot be read, or the tree kept changing while it was read: what the scan
        // holds is not the tree, and comparing it would report what was not there.
        return heldBack(monitor, scan.trouble());
    }
    if (const auto fresh = newlyUnreadable(scan, unreadableBefore); !fresh.empty()) {
        std::string reason = "a folder can no longer be read: " + fresh.front()->describe();
        if (fresh.size() > 1) {
            reason += " (and " + std::to_string(fresh.size() - 1) + " more folders)";
        }
        // Kept with the snapshot, so that the next cycle, in this run or the next, knows them
        // and a folder that stays unreadable holds back this cycle only.
        Commit commit(monitor.programFolder());
        monitor.stageUnreadableFolders(commit);
        if (const IoResult error = commit.finish(); !error.ok()) {
            reportProblem("cannot keep the folders that cannot be read: " + error->describe());
        }
        return heldBack(monitor, std::move(reason));
    }
    if (!scan.unreadableFolders.empty()) {
        if (monitor.reportsPrecisely()) {
            keepFilesOfUnreadableFolders(monitor, scan);
        } else {
            keepEntriesOfUnreadableFolders(monitor, scan);
        }
    }
    return std::nullopt;
}

}  // namespace

std::string directoryLine(const Monitor& monitor) {
    return "Report for Directory: " + std::string(trimBlanks(monitor.parentPathText));
}

std::string periodLine(const Monitor& monitor) {
    return "Monitoring Period: Between " + monitor.PeriodFrom + " and " +
           currentTimestamp(monitor) + ":";
}

CycleOutcome CompareLists(Monitor& monitor, ReportFile& report, const MailStep& SendMailEmail) {
    if (!monitor.hasBaseline()) {
        // The start could not read the tree: take the baseline now, and report from the next
        // cycle on.
        CycleOutcome outcome;
        outcome.baseline = monitor.PopulateList1(monitor.parentPathText);
        outcome.result = outcome.baseline.usable() ? CycleOutcome::Result::BaselineBuilt
                                                   : CycleOutcome::Result::HeldBack;
        if (!outcome.baseline.usable()) {
            outcome.heldBackReason = outcome.baseline.scan.trouble();
        }
        return outcome;
    }

    if (std::optional<CycleOutcome> early = scanCurrentTree(monitor)) {
        return std::move(*early);
    }

    CycleOutcome outcome;
    if (monitor.reportsPrecisely()) {
        monitor.classifyPrecisely();
    } else {
        monitor.classifyChanges();
        if (monitor.precise) {
            outcome.notice = "reported by name this time: " + monitor.preciseBaseline.distrust() +
                             "; from now on each change is reported once";
        }
    }
    if (monitor.stop.stop_requested()) {
        return stopped();  // nothing written yet: the next start compares afresh
    }

    // The old baseline is done with: it need not stay in memory beside the new one, unless
    // the tree is as it was, when it is the new one too.
    if (monitor.precise || !monitor.List3.empty() || monitor.List1 != monitor.List2) {
        EntryList().swap(monitor.List1);
        // Its strings were made on the threads that read the snapshot, whose free memory the
        // copy below cannot reuse: give it back, so that the copy does not add to the peak.
        ::malloc_trim(0);
    }

    // The report block and the new snapshot are committed together, exactly once: the
    // snapshot is written to its temporary file first, so that a disk that cannot take it
    // holds the cycle back before any block is written.
    Commit commit(monitor.programFolder());
    const std::string takenAt = currentTimestamp(monitor);
    outcome.snapshotLocked = FileLocked(monitor.SnapshotPath);
    if (outcome.snapshotLocked) {
        reportProblem("the snapshot " + monitor.SnapshotPath +
                      " is in use by another program; it is rewritten at the next cycle");
    } else {
        monitor.stageBaseline(commit, trimBlanks(monitor.parentPathText), takenAt, monitor.List2);
        outcome.snapshotError = commit.sync();
    }
    if (outcome.snapshotError.ok() && !monitor.List3.empty()) {
        outcome.result = CycleOutcome::Result::Changes;
        monitor.List3.prepend({directoryLine(monitor), periodLine(monitor)});
        outcome.report = report.MakeTreewardenReport(monitor.List4, commit);
    }
    if (outcome.snapshotError.ok()) {
        outcome.snapshotError = commit.finish();
    }
    report.reloadHeld();
    if (!outcome.snapshotError.ok()) {
        // Nothing of the cycle was kept: the same changes, and any more, come next time.
        CycleOutcome failed =
            heldBack(monitor, "cannot rewrite the snapshot: " + outcome.snapshotError->describe());
        failed.snapshotError = std::move(outcome.snapshotError);
        failed.baseline = monitor.PopulateList1(monitor.parentPathText);
        return failed;
    }
    if (outcome.changed() && SendMailEmail) {
        SendMailEmail(monitor.List3);
        outcome.mailSent = true;
    }
    if (!outcome.snapshotLocked) {
        if (monitor.precise) {
            monitor.adoptPreciseBaseline();
        }
        // What PopulateList1 would read back from the files just written.
        outcome.baseline = monitor.adoptWrittenBaseline(takenAt);
        return outcome;
    }
    outcome.baseline = monitor.PopulateList1(monitor.parentPathText);
    return outcome;
}

}  // namespace tw
