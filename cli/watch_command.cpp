#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "cli/commands.h"
#include "cli/period_text.h"
#include "cli/progress_line.h"
#include "cli/session.h"
#include "cli/settings_reload.h"
#include "monitor/cycle/polling_period.h"
#include "platform/diagnostics.h"

namespace tw::cli {
namespace {

// Waits for the next period as waitForPeriod does, and meanwhile reads the contents the
// precise baseline does not know yet, at the idle I/O class, with how much is known on a
// terminal while it reads. The reading stops when the wait ends, between two reads.
Woken waitReadingContents(Session& session, const PollingPeriod& period, std::stop_token stop,
                          const SettingsReload* reload) {
    std::stop_source reading;
    const std::stop_callback forward(stop, [&reading] { reading.request_stop(); });
    Monitor& monitor = session.program().monitor();
    monitor.setStop(reading.get_token());
    Woken woken = Woken::Stopped;
    {
        const std::jthread filler([&session] {
            const ProgressLine line([&session] { return session.program().contentKnownText(); },
                                    stderr);
            session.program().fillContents();
        });
        woken = waitForPeriod(period, session.clock(), stop, reload);
        reading.request_stop();
    }
    monitor.setStop(std::move(stop));
    return woken;
}

// One `watch`: the settings, which a reload may change, and the session and period for them.
class Watch {
  public:
    Watch(RunSettings settings, std::stop_token stop, const CommandIo& io, SettingsReload* reload)
        : current_(std::move(settings)), stop_(std::move(stop)), io_(io), reload_(reload) {}

    ExitStatus run() {
        if (!start(true)) {
            return ExitStatus::NoChanges;
        }
        for (;;) {
            const Woken woken = waitReadingContents(*session_, period_, stop_, reload_);
            if (woken == Woken::Stopped) {
                return ExitStatus::NoChanges;
            }
            const std::optional<ExitStatus> end =
                woken == Woken::Reload ? reloadSettings() : runPeriod();
            if (end) {
                return *end;
            }
        }
    }

  private:
    // As a start does, also after a reload: as in the window, the first period begins
    // before the baseline is taken; a reload for the same directory keeps the period's
    // beginning. False when stopped inside the baseline scan.
    bool start(bool newPeriod) {
        session_.emplace(current_, stop_, io_.fileSystem, io_.clock);
        tell(Severity::Info, "watching " + printableName(current_.ParentDir) + " every " +
                                 periodText(current_.period) + " until SIGTERM or SIGINT (Ctrl-C)");
        period_.begin(newPeriod ? session_->clock().monotonicNow() : period_.began(),
                      current_.period);
        const BaselineOutcome baseline = session_->takeBaseline(io_.out);
        if (baseline.scan.cancelled) {
            return false;
        }
        // A tree that cannot be read yet is tried again at every cycle; the scan has said why.
        session_->tellBaseline(baseline, "the next cycle");
        return true;
    }

    // The steps below return how watching ends, or nothing while it goes on.

    std::optional<ExitStatus> reloadSettings() {
        std::optional<RunSettings> reread = reload_->take();
        if (!reread) {
            return std::nullopt;
        }
        const bool newDirectory = reread->ParentDir != current_.ParentDir;
        session_.reset();  // its mail through, its held blocks written
        current_ = std::move(*reread);
        if (!start(newDirectory)) {
            return ExitStatus::NoChanges;
        }
        return std::nullopt;
    }

    std::optional<ExitStatus> runPeriod() {
        period_.restart(session_->clock().monotonicNow());
        session_->program().sendKeptMail();
        // Mails go out in the background; a failure is told by the mail component.
        const CycleOutcome outcome = session_->runCycle();
        if (outcome.result == CycleOutcome::Result::Stopped) {
            return ExitStatus::NoChanges;
        }
        if (outcome.result == CycleOutcome::Result::BaselineBuilt) {
            session_->tellBaseline(outcome.baseline, "the next cycle");
        }
        if (!outcome.changed()) {
            return std::nullopt;
        }
        const Session::Written written = session_->writeChanges(io_.out);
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
        return std::nullopt;
    }

    RunSettings current_;
    std::stop_token stop_;
    const CommandIo& io_;
    SettingsReload* reload_;
    std::optional<Session> session_;
    PollingPeriod period_;
};

}  // namespace

ExitStatus runWatch(const RunSettings& settings, std::stop_token stop, const CommandIo& io,
                    SettingsReload* reload) {
    return Watch(settings, std::move(stop), io, reload).run();
}

}  // namespace tw::cli
