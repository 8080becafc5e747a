#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace tw::cli {

// Turns SIGTERM, SIGINT and SIGHUP into a call of `onSignal` on a thread of its own, so that
// the monitor is stopped between two folders instead of being killed in the middle of a
// write. The signals are blocked in every thread and taken with sigwait, so nothing runs
// inside a signal handler. Construct it before any other thread starts (they inherit the
// blocked signals). SIGPIPE is ignored: a closed standard output shows as a failed write.
class EndSignals {
  public:
    explicit EndSignals(std::function<void(int signalNumber)> onSignal);
    ~EndSignals();
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // The first signal that came, or 0.
    int received() const { return received_.load(); }

  private:
    void wait();

    std::function<void(int)> onSignal_;
    sigset_t signals_{};
    sigset_t previousMask_{};
    std::atomic<bool> ending_{false};
    std::atomic<int> received_{0};
    std::thread thread_;
};

// The name of an ending signal, "SIGTERM".
const char* signalName(int signalNumber);

}  // namespace tw::cli
