#pragma once

#include <functional>
#include <string>
#include <vector>

#include "monitor/cycle/monitor.h"
#include "notify/report_file.h"
#include "platform/io_error.h"
#include "platform/spooled_lines.h"

namespace tw {

// Sends the notification lines of `List3` by mail; empty when mail is off (Check1 clear).
using MailStep = std::function<void(const SpooledLines& List3)>;

// What one comparison cycle came to.
struct CycleOutcome {
    enum class Result {
        NoChanges,      // nothing changed; the snapshot moved on
        Changes,        // List3 and List4 hold the changes; they were reported
        HeldBack,       // the tree could not be read as before: nothing reported, baseline kept
        BaselineBuilt,  // there was no baseline to compare with; now there is one
        Stopped,        // stopped before anything was written
    };
    Result result = Result::NoChanges;
    std::string heldBackReason;   // why the cycle was held back, in plain words
    ReportOutcome report;         // the report block, when there were changes
    bool mailSent = false;        // handed to the mail step
    bool snapshotLocked = false;  // another program held the snapshot: not rewritten
    IoResult snapshotError;       // the snapshot could not be rewritten
    BaselineOutcome baseline;     // the reload of the new baseline
    // What the user should know of this cycle beyond its changes: that it reported by name
    // once, since the precise report had no baseline of its own to compare with.
    std::string notice;

    bool changed() const { return result == Result::Changes; }
};

// One comparison cycle: scan the tree into List2, classify it against the baseline List1
// into List3 and List4, and when anything changed put the directory and period lines on top
// of List3, append the block to the report file and send the mail; then rewrite the snapshot
// from List2 (unless another program holds it) and reload List1 from it.
//
// What could not be read is never reported as deleted. A root that cannot be opened, or a
// folder that the last scan could read and this one cannot, holds the whole cycle back:
// nothing is reported and the baseline and the snapshot stay, so the next cycle that can read
// them again compares against the old baseline and nothing is lost. A folder that stays
// unreadable from one scan to the next does not hold monitoring back: its files keep their
// baseline entries until it can be read again.
//
// For the precise report the cycle compares the precise baseline with the scan's tracked
// files, and writes the precise snapshot after the snapshot file. When there is no precise
// baseline that goes with the snapshot file (the report was by name until now, or the
// precise snapshot is missing or not whole), the cycle reports by name once, says so in
// `notice`, and takes the precise baseline: no change is lost and none is reported twice.
CycleOutcome CompareLists(Monitor& monitor, ReportFile& report, const MailStep& SendMailEmail);

// The two lines put on top of List3 when anything changed.
std::string directoryLine(const Monitor& monitor);
std::string periodLine(const Monitor& monitor);

}  // namespace tw
