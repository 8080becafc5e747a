#include "cli/commands.h"
#include "cli/output.h"
#include "cli/period_text.h"
#include "cli/session.h"
#include "monitor/cycle/polling_period.h"
#include "platform/diagnostics.h"

namespace tw::cli {
namespace {

// Waits until the period is over; false when `stop` came first.
bool waitForPeriod(const PollingPeriod& period, const Clock& clock, const std::stop_token& stop) {
    while (!period.elapsed(clock.monotonicNow())) {
        if (!clock.waitUntil(period.began() + period.length(), stop)) {
            return false;
        }
    }
    return !stop.stop_requested();
}

}  // namespace

ExitStatus runWatch(const RunSettings& settings, std::stop_token stop, const CommandIo& io) {
    Session session(settings, stop, io.fileSystem, io.clock);
    tell("watching " + printableName(settings.ParentDir) + " every " + periodText(settings.period) +
         " until SIGTERM or SIGINT (Ctrl-C)");

    // As in the window, the first period begins before the baseline is taken.
    PollingPeriod period;
    period.begin(session.clock().monotonicNow(), settings.period);
    const BaselineOutcome baseline = session.takeBaseline();
    if (baseline.scan.cancelled) {
        return ExitStatus::NoChanges;
    }
    // A tree that cannot be read yet is tried again at every cycle; the scan has said why.
    session.tellBaseline(baseline, "the next cycle");

    MailStep mail;
    if (session.mailing()) {
        // Mails go out in the background; a failure is told by the mail component.
        mail = [&session](const SpooledLines& List3) { session.mail(List3); };
    }
    while (waitForPeriod(period, session.clock(), stop)) {
        period.restart(session.clock().monotonicNow());
        const CycleOutcome outcome = session.runCycle(mail);
        if (outcome.result == CycleOutcome::Result::Stopped) {
            break;
        }
        if (outcome.result == CycleOutcome::Result::BaselineBuilt) {
            session.tellBaseline(outcome.baseline, "the next cycle");
        }
        if (!outcome.changed()) {
            continue;
        }
        const Session::Written written = session.writeChanges(io.out);
        if (!written.output) {
            tell(
                "cannot write to standard output any more; watching ends (the changes are in "
                "the report file)");
            return ExitStatus::Trouble;
        }
        if (written.journalProblem) {
            // The journal may come back; the changes are in the report file meanwhile.
            tell("cannot send the changes to the journal (" + *written.journalProblem +
                 "); they are in the report file");
        }
    }
    return ExitStatus::NoChanges;
}

}  // namespace tw::cli
