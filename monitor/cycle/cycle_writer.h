#pragma once

#include <string>
#include <string_view>

#include "monitor/cycle/comparison_cycle.h"
#include "monitor/cycle/report_mode.h"
#include "platform/change_report.h"
#include "platform/clock.h"

namespace tw {

// What the writes of one cycle came to.
struct CycleWrites {
    bool snapshotLocked = false;  // another program holds the snapshot: not rewritten
    IoResult snapshotError;       // nothing of the cycle was kept
    bool reported = false;        // there were changes, and their block went to the report
    ReportOutcome report;
    bool mailSent = false;
};

// The one writer of a cycle's results. Its writes are one commit (platform/commit.h): the
// mode's new baseline staged first, the snapshot file at its head, so that a disk that cannot
// take it holds the cycle back before any block is written; then, when there are changes, the
// directory and period lines on top of List3, the lines kept until they are printed (when the
// program prints them), the mail kept, and the block of List4 appended; then all of it put in
// place at once. The mail goes to the server last, once all of it is in.
class CycleWriter {
  public:
    // The data files are in `programFolder`; the snapshot file is at `snapshotPath`. `mail`
    // is null when mail is off; `keepLines` when the program prints List3 after the cycle.
    CycleWriter(const std::string& programFolder, const std::string& snapshotPath,
                ChangeReport& report, MailStep* mail, bool keepLines);

    // The period lines are dated by `clock`, from `periodFrom`, for the directory as typed.
    struct Head {
        std::string_view parentPathText;
        std::string_view periodFrom;
        const Clock& clock;
    };
    CycleWrites write(ReportMode& mode, const SnapshotStage& snapshot, CycleChanges& changes,
                      const Head& head);

  private:
    const std::string& programFolder_;
    const std::string& snapshotPath_;
    ChangeReport& report_;
    MailStep* mail_;
    bool keepLines_;
};

}  // namespace tw
