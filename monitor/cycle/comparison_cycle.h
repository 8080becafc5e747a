#pragma once

#include <cstdint>
#include <string>

#include "monitor/scan/tree_scan.h"
#include "platform/change_report.h"
#include "platform/cycle_mail.h"
#include "platform/io_error.h"
#include "platform/spooled_lines.h"

namespace tw {

// The changes of one cycle, each twice: as a notification line for people (the mail, the
// output of treewarden-cli) and as a report row for the report file.
struct CycleChanges {
    SpooledLines List3;  // notification lines; once reported, the directory and period on top
    SpooledLines List4;  // report rows

    void clear() {
        List3.clear();
        List4.clear();
    }
};

// How PopulateList1 came by the baseline.
struct BaselineOutcome {
    bool fromSnapshot = false;  // read from the snapshot file; otherwise scanned
    ScanOutcome scan;           // the scan, when there was one
    IoResult writeError;        // the new snapshot could not be written; the old one is intact
    // Why the snapshot, though of this directory, was not the baseline: it holds other files
    // than those tracked now. Empty otherwise.
    std::string notice;
    // Why the snapshot file that was there was not trusted, in plain words, as standard error
    // has it; empty when there was none, or one of another directory.
    std::string distrust{};

    // A snapshot read back, or a scan that saw the tree as it stands (see
    // ScanOutcome::usable). Only then was a new snapshot written.
    bool usable() const { return fromSnapshot || scan.usable(); }
};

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
    // Files the scan passed over since a line break in their names (or their folders' names)
    // cannot stand in the report by name; each is said on standard error.
    std::uint64_t lineBreakFiles = 0;

    bool changed() const { return result == Result::Changes; }
};

}  // namespace tw
