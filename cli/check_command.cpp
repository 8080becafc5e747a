#include "cli/commands.h"
#include "cli/left_at_exit.h"
#include "cli/progress_line.h"
#include "cli/session.h"
#include "platform/diagnostics.h"

namespace tw::cli {
namespace {

// Trouble for what went wrong after the changes were found; each problem is on stderr
// already. A locked report or snapshot is not trouble: another program holds it for a
// moment, and the next check writes what was held back.
ExitStatus afterChanges(const CycleOutcome& outcome) {
    if (outcome.report.state == ReportOutcome::State::Failed || !outcome.snapshotError.ok()) {
        return ExitStatus::Trouble;
    }
    return outcome.changed() ? ExitStatus::Changes : ExitStatus::NoChanges;
}

// Once the check is done, its lists go with the process (see leaveToExit); the session's own
// end (mail, held report blocks) does not need them.
class ListsLeftToExit {
  public:
    explicit ListsLeftToExit(Session& session) : session_(session) {}
    ~ListsLeftToExit() { leaveToExit(session_.program().monitor().leaveMode()); }
    ListsLeftToExit(const ListsLeftToExit&) = delete;
    ListsLeftToExit& operator=(const ListsLeftToExit&) = delete;

  private:
    Session& session_;
};

// Reads every content the precise baseline does not know yet, as a first look of AIDE does,
// so that the next check judges every file by its bytes; with a progress line on a terminal.
// Trouble when what was read could not be kept.
ExitStatus fillContents(Session& session, ExitStatus status) {
    DigestProgress reading;
    session.program().monitor().showContentProgress(&reading);
    FillOutcome filled;
    {
        const ProgressLine line([&reading] { return ProgressLine::readingText(reading); }, stderr);
        filled = session.program().monitor().fill(false);
    }
    session.program().monitor().showContentProgress(nullptr);
    return filled.writeError.ok() ? status : ExitStatus::Trouble;
}

}  // namespace

ExitStatus runCheck(const RunSettings& settings, std::stop_token stop, const CommandIo& io) {
    Session session(settings, stop, io.fileSystem, io.clock);
    const ListsLeftToExit leftToExit(session);
    const BaselineOutcome baseline = session.takeBaseline(io.out);
    if (!baseline.fromSnapshot) {
        // That scan is the baseline: comparing a second scan with it would find nothing. A
        // snapshot that was there and not trusted is trouble: what changed since is not told.
        const ExitStatus status = session.tellBaseline(baseline, "the next check");
        if (status == ExitStatus::Trouble) {
            return status;
        }
        const ExitStatus filled = fillContents(session, status);
        return baseline.distrust.empty() ? filled : ExitStatus::Trouble;
    }
    if (settings.verify) {
        session.program().monitor().verifyNextCycle();
    }

    const CycleOutcome outcome = session.runCycle();
    switch (outcome.result) {
        case CycleOutcome::Result::Stopped:
            tell(Severity::Warning, "stopped before anything was written");
            return ExitStatus::Trouble;
        case CycleOutcome::Result::HeldBack:
            return ExitStatus::Trouble;  // the cycle has said why
        case CycleOutcome::Result::BaselineBuilt:
        case CycleOutcome::Result::NoChanges:
        case CycleOutcome::Result::Changes:
            break;
    }

    ExitStatus status = afterChanges(outcome);
    if (outcome.changed()) {
        const Session::Written written = session.writeChanges(io.out);
        if (!written.output) {
            tell(Severity::Error,
                 "cannot write the changes to standard output; they are in the report file");
            status = ExitStatus::Trouble;
        }
        if (written.journalProblem) {
            tell(Severity::Error, "cannot send the changes to the journal (" +
                                      *written.journalProblem + "); they are in the report file");
            status = ExitStatus::Trouble;
        }
    }
    if (!session.program().waitForMail(stop)) {
        status = ExitStatus::Trouble;  // the mail component has said why
    }
    return fillContents(session, status);
}

}  // namespace tw::cli
