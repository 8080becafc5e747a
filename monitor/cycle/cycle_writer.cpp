/*
 * Turns the result of one comparison cycle into files on disk and a mail. One Commit gathers the
 * new baseline, the unprinted lines, the kept mail and the report block, and finish() puts them in
 * place together. The report stage and finish() run only while snapshotError is ok.
 */
#include "monitor/cycle/cycle_writer.h"

#include "monitor/cycle/unprinted_lines.h"
#include "platform/commit.h"
#include "platform/diagnostics.h"
#include "platform/file_lock.h"
#include "platform/text.h"
#include "platform/timestamp.h"

namespace tw {

// Both strings and the report are held by reference, so the caller's objects must outlive the
// writer.
CycleWriter::CycleWriter(const std::string& programFolder, const std::string& snapshotPath,
                         ChangeReport& report, MailStep* mail, bool keepLines)
    : programFolder_(programFolder),
      snapshotPath_(snapshotPath),
      report_(report),
      mail_(mail),
      keepLines_(keepLines) {}

CycleWrites CycleWriter::write(ReportMode& mode, const SnapshotStage& snapshot,
                               CycleChanges& changes, const Head& head) {
    CycleWrites writes;
    Commit commit(programFolder_);
    writes.snapshotLocked = FileLocked(snapshotPath_);
    // A locked snapshot leaves snapshotError ok, so the changes are still reported and committed,
    // only without a new baseline staged.
    if (writes.snapshotLocked) {
        reportProblem("the snapshot " + snapshotPath_ +
                      " is in use by another program; it is rewritten at the next cycle");
    } else {
        mode.stage(commit, snapshot, 2);
        writes.snapshotError = commit.sync();
    }
    if (writes.snapshotError.ok() && !changes.List3.empty()) {
        writes.reported = true;
        changes.List3.prepend(
            {"Report for Directory: " + std::string(trimBlanks(head.parentPathText)),
             "Monitoring Period: Between " + std::string(head.periodFrom) + " and " +
                 timestampText(head.clock.wallNow()) + ":"});
        // Comes after the prepend, so that the kept lines and the mail begin with the directory
        // and period lines.
        if (keepLines_) {
            writeUnprintedLines(commit.replace(std::string(kUnprintedLinesFileName)),
                                snapshot.takenAt, changes.List3);
        }
        if (mail_ != nullptr) {
            mail_->keep(changes.List3, commit);
        }
        writes.report = report_.MakeTreewardenReport(changes.List4, commit);
    }
    if (writes.snapshotError.ok()) {
        writes.snapshotError = commit.finish();
    }
    // Runs after success and failure alike, hence its place before the early return.
    report_.reloadHeld();
    if (!writes.snapshotError.ok()) {
        writes.reported = false;  // nothing of the cycle was kept: it all comes again
        return writes;
    }
    if (writes.reported && mail_ != nullptr) {
        mail_->send();
        writes.mailSent = true;
    }
    return writes;
}

}  // namespace tw
