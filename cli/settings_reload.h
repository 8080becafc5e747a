#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>

#include "cli/run_settings.h"
#include "monitor/cycle/polling_period.h"
#include "platform/clock.h"

namespace tw::cli {

// SIGHUP to watch, as daemons take it: "read the settings again". The signal thread asks;
// the watch loop takes the request between two cycles, so that a cycle under way finishes
// with the settings it began with.
class SettingsReload {
  public:
    // The settings as a start would read them, or why they cannot be used.
    using Reader = std::function<std::variant<RunSettings, SettingsProblem>()>;

    // From now on a request reads the settings through `read` (watch, once it runs).
    void takeOver(Reader read);
    // SIGHUP came, on any thread: true when it is taken as a reload, false when nothing
    // takes it over (the run is then to end, as for SIGTERM).
    bool request();
    // Stopped while a request waits to be taken.
    std::stop_token requested() const;

    // When a request came since the last call (several count once), the settings read
    // again; nothing when none came, or when they cannot be used: standard error then says
    // why, and the settings from before hold.
    std::optional<RunSettings> take();

  private:
    mutable std::mutex mutex_;
    Reader read_;
    std::stop_source requested_;
};

// What ended a wait for the period.
enum class Woken { PeriodOver, Stopped, Reload };

// Waits until `period` is over on `clock`, `stop` comes, or `reload` (may be null) is asked
// for; a stop wins over the others, a reload over the end of the period.
Woken waitForPeriod(const PollingPeriod& period, const Clock& clock, const std::stop_token& stop,
                    const SettingsReload* reload);

}  // namespace tw::cli
