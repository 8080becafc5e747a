#pragma once

#include <cstdio>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "cli/change_spool.h"
#include "cli/exit_status.h"
#include "cli/run_settings.h"
#include "monitor/scan/file_system.h"
#include "platform/clock.h"
#include "session/program_session.h"

namespace tw::cli {

// What check and watch share: the program session with the settings of the run (the
// report file prepared, and the mail component while mail is on), and what only
// treewarden-cli does around it: a progress line on a terminal, and the changes as text
// lines, JSON or journal entries.
class Session {
  public:
    // Scans through `fileSystem` and tells the time by `clock`; the real ones when null.
    Session(const RunSettings& settings, std::stop_token stop, FileSystem* fileSystem,
            const Clock* clock);
    // Waits for the mails of the run (see ProgramSession::waitForMail, with its stop).
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // PopulateList1 of the directory, with a progress line on a terminal; then, on `out`, the
    // lines that an earlier run's cycle left unprinted, after a line that says so.
    BaselineOutcome takeBaseline(std::FILE* out);
    // One comparison cycle, with a progress line on a terminal, and its mail while mail is on.
    CycleOutcome runCycle();

    // Says on standard error what a baseline that was scanned came to (the scan of a first
    // check, or of a directory the snapshot did not name): Trouble when it is no baseline.
    ExitStatus tellBaseline(const BaselineOutcome& baseline, std::string_view nextLook);

    // What became of the changes of a cycle: standard output that could not be written, or
    // the journal's refusal.
    struct Written {
        bool output = true;
        std::optional<std::string> journalProblem;
    };
    // The changes of the last cycle on `out`, as text lines or JSON, and to the journal when
    // it is wanted (--journal, or a unit whose output is the journal; then not on `out`).
    Written writeChanges(std::FILE* out);

    ProgramSession& program() { return program_; }
    const Clock& clock() const { return clock_; }

  private:
    // The lines an earlier run's cycle left unprinted, on `out`, after a line that says so.
    void printUnprintedLines(std::FILE* out) const;

    const RunSettings& settings_;
    SystemClock systemClock_;
    const Clock& clock_;
    PosixFileSystem realFileSystem_;
    ChangeSpool changes_;  // the records of the last cycle, when JSON or the journal wants them
    ProgramSession program_;
    bool journaling_ = false;     // each change goes to the journal
    bool printing_ = true;        // and to standard output
    bool printingLines_ = false;  // the lines themselves, which wait for it with each commit
};

}  // namespace tw::cli
