/*
 * Carries a reload request from the thread that gets the signal to the loop that waits between
 * cycles. request() stops a stop source, which wakes waitForPeriod through its token; take() then
 * swaps in a fresh source and reads the settings. The mutex guards the reader and the source,
 * which both threads use.
 */
#include "cli/settings_reload.h"

#include "platform/diagnostics.h"

namespace tw::cli {
namespace {

struct RequestStop {
    std::stop_source* source;
    void operator()() const { source->request_stop(); }
};

// A stop token stopped as soon as either of two is.
class EitherStop {
  public:
    // A token that is already stopped runs its callback right here, so the joined token is stopped
    // from the start.
    EitherStop(const std::stop_token& first, const std::stop_token& second)
        : first_(first, RequestStop{&source_}), second_(second, RequestStop{&source_}) {}

    std::stop_token token() const { return source_.get_token(); }

  private:
    std::stop_source source_;  // before the callbacks, which may run as they are made
    std::stop_callback<RequestStop> first_;
    std::stop_callback<RequestStop> second_;
};

}  // namespace

void SettingsReload::takeOver(Reader read) {
    const std::lock_guard lock(mutex_);
    read_ = std::move(read);
}

bool SettingsReload::request() {
    const std::lock_guard lock(mutex_);
    if (!read_) {
        return false;
    }
    requested_.request_stop();
    return true;
}

std::stop_token SettingsReload::requested() const {
    const std::lock_guard lock(mutex_);
    return requested_.get_token();
}

std::optional<RunSettings> SettingsReload::take() {
    Reader read;
    {
        const std::lock_guard lock(mutex_);
        if (!requested_.stop_requested()) {
            return std::nullopt;
        }
        // A stop source cannot be reset, so it is replaced. Tokens handed out earlier stay
        // stopped, and a new wait must ask for a new one.
        requested_ = std::stop_source();  // a request from now on is the next one
        read = read_;
    }
    // Runs on a copy and outside the lock, so request() need not wait for the reading. The request
    // is already used up: settings that fail are not tried again until the next one.
    auto settings = read();
    if (auto* problem = std::get_if<SettingsProblem>(&settings)) {
        tell(Severity::Error,
             "SIGHUP: the settings cannot be used, so watching goes on with those it had: " +
                 problem->message);
        return std::nullopt;
    }
    tell(Severity::Info, "SIGHUP: read the settings again; they hold from the next cycle on");
    return std::get<RunSettings>(std::move(settings));
}

Woken waitForPeriod(const PollingPeriod& period, const Clock& clock, const std::stop_token& stop,
                    const SettingsReload* reload) {
    // A default token is never stopped, so without a reload the wait ends by the period or the
    // stop.
    const std::stop_token reloading = reload != nullptr ? reload->requested() : std::stop_token();
    const EitherStop either(stop, reloading);
    // The conditions are tested again after each wait, so an early return from waitUntil does not
    // end the period.
    while (!period.elapsed(clock.monotonicNow()) && !either.token().stop_requested()) {
        clock.waitUntil(period.began() + period.length(), either.token());
    }
    if (stop.stop_requested()) {
        return Woken::Stopped;
    }
    return reloading.stop_requested() ? Woken::Reload : Woken::PeriodOver;
}

}  // namespace tw::cli
