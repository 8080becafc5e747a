#pragma once

#include <array>
#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

namespace tw {

// Turns SIGTERM, SIGINT and SIGHUP into a call of `onSignal` on a thread of its own, so that
// the program ends as its own ending does (settings saved, a scan stopped between two
// folders, nothing half-written) instead of being killed in the middle of a write. The
// handler only writes the signal's number into a pipe, which the thread reads: it works
// whenever it is installed, whatever threads exist already. The window and treewarden-cli
// both use it; each hands the call on to its own thread.
//
// SIGPIPE is ignored meanwhile: a closed output or peer shows as a failed write. One
// instance at a time; the handling from before comes back when it is gone.
class EndSignals {
  public:
    explicit EndSignals(std::function<void(int signalNumber)> onSignal);
    ~EndSignals();
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // The first signal that came, or 0.
    int received() const { return received_.load(); }

  private:
    void readSignals();

    std::function<void(int)> onSignal_;
    std::atomic<int> received_{0};
    std::array<struct sigaction, 4> previous_{};  // SIGTERM, SIGINT, SIGHUP, SIGPIPE
    std::thread thread_;
};

}  // namespace tw
