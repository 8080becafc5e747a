#include <optional>

#include "cli/commands.h"
#include "cli/period_text.h"
#include "cli/session.h"
#include "cli/settings_reload.h"
#include "monitor/cycle/polling_period.h"
#include "platform/diagnostics.h"

namespace tw::cli {

ExitStatus runWatch(const RunSettings& settings, std::stop_token stop, const CommandIo& io,
                    SettingsReload* reload) {
    RunSettings current = settings;
    std::optional<Session> session;
    PollingPeriod period;
    // As a start does, also after a reload: as in the window, the first period begins
    // before the baseline is taken; a reload for the same directory keeps the period's
    // beginning. False when stopped inside the baseline scan.
    const auto start = [&](bool newPeriod) {
        session.emplace(current, stop, io.fileSystem, io.clock);
        tell(Severity::Info, "watching " + printableName(current.ParentDir) + " every " +
                                 periodText(current.period) + " until SIGTERM or SIGINT (Ctrl-C)");
        period.begin(newPeriod ? session->clock().monotonicNow() : period.began(), current.period);
        const BaselineOutcome baseline = session->takeBaseline(io.out);
        if (baseline.scan.cancelled) {
            return false;
        }
        // A tree that cannot be read yet is tried again at every cycle; the scan has said why.
        session->tellBaseline(baseline, "the next cycle");
        return true;
    };
    if (!start(true)) {
        return ExitStatus::NoChanges;
    }

    for (;;) {
        const Woken woken = waitForPeriod(period, session->clock(), stop, reload);
        if (woken == Woken::Stopped) {
            break;
        }
        if (woken == Woken::Reload) {
            if (auto reread = reload->take()) {
                const bool newDirectory = reread->ParentDir != current.ParentDir;
                session.reset();  // its mail through, its held blocks written
                current = std::move(*reread);
                if (!start(newDirectory)) {
                    break;
                }
            }
            continue;
        }
        period.restart(session->clock().monotonicNow());
        session->sendKeptMail();
        // Mails go out in the background; a failure is told by the mail component.
        const CycleOutcome outcome = session->runCycle();
        if (outcome.result == CycleOutcome::Result::Stopped) {
            break;
        }
        if (outcome.result == CycleOutcome::Result::BaselineBuilt) {
            session->tellBaseline(outcome.baseline, "the next cycle");
        }
        if (!outcome.changed()) {
            continue;
        }
        const Session::Written written = session->writeChanges(io.out);
        if (!written.output) {
            tell(Severity::Error,
                 "cannot write to standard output any more; watching ends (the changes are in "
                 "the report file)");
            return ExitStatus::Trouble;
        }
        if (written.journalProblem) {
            // The journal may come back; the changes are in the report file meanwhile.
            tell(Severity::Error, "cannot send the changes to the journal (" +
                                      *written.journalProblem + "); they are in the report file");
        }
    }
    return ExitStatus::NoChanges;
}

}  // namespace tw::cli
