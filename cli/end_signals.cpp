/*
 * Blocks the ending signals and takes them with sigwait on a thread that hands each to the
 * callback until the object is destroyed.
 */
#include "cli/end_signals.h"

#include <pthread.h>

#include <csignal>

namespace tw::cli {

EndSignals::EndSignals(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGHUP);
    // Has to come before the thread starts, which inherits this mask; sigwait needs its signals
    // blocked.
    pthread_sigmask(SIG_BLOCK, &signals_, &previousMask_);
    std::signal(SIGPIPE, SIG_IGN);
    thread_ = std::thread([this] { wait(); });
}

EndSignals::~EndSignals() {
    // Set before the waking SIGTERM, so that wait returns without calling onSignal.
    ending_ = true;
    // Aimed at the waiting thread, where it is blocked and so taken by sigwait.
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void EndSignals::wait() {
    for (;;) {
        int signalNumber = 0;
        if (sigwait(&signals_, &signalNumber) != 0 || ending_) {
            return;
        }
        int none = 0;
        // Succeeds only while received_ is 0: after SIGINT and then SIGTERM it still holds SIGINT,
        // though onSignal ran for both.
        received_.compare_exchange_strong(none, signalNumber);
        onSignal_(signalNumber);
    }
}

const char* signalName(int signalNumber) {
    switch (signalNumber) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

}  // namespace tw::cli
