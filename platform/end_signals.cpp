#include "platform/end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/diagnostics.h"
#include "platform/io_error.h"

namespace tw {
namespace {

constexpr std::array kEndSignals{SIGTERM, SIGINT, SIGHUP};
constexpr unsigned char kStopReading = 0;  // no signal has the number 0

// [0] is read by the thread, [1] written by the handler.
int signalPipe[2] = {-1, -1};

void onSignal(int signalNumber) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full pipe means that an ending is already on its way; nothing is lost.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

EndSignals::EndSignals(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
    if (::pipe2(signalPipe, O_CLOEXEC) != 0) {
        reportProblem("cannot watch for SIGTERM, SIGINT and SIGHUP: " +
                      lastIoError("pipe2", "").describe());
        return;
    }
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);  // the handler must never wait
    thread_ = std::thread([this] { readSignals(); });
    struct sigaction action {};
    action.sa_handler = tw::onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
        ::sigaction(kEndSignals[i], &action, &previous_[i]);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previous_[kEndSignals.size()]);
}

EndSignals::~EndSignals() {
    if (!thread_.joinable()) {
        return;
    }
    for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
        ::sigaction(kEndSignals[i], &previous_[i], nullptr);
    }
    ::sigaction(SIGPIPE, &previous_[kEndSignals.size()], nullptr);
    const unsigned char stop = kStopReading;
    // Blocking, so that the stop always gets through, even behind a full pipe.
    ::fcntl(signalPipe[1], F_SETFL, 0);
    [[maybe_unused]] const auto written =
        retryOnInterrupt([&] { return ::write(signalPipe[1], &stop, 1); });
    thread_.join();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void EndSignals::readSignals() {
    unsigned char byte = 0;
    while (retryOnInterrupt([&] { return ::read(signalPipe[0], &byte, 1); }) == 1 &&
           byte != kStopReading) {
        int none = 0;
        received_.compare_exchange_strong(none, byte);
        onSignal_(byte);
    }
}

}  // namespace tw
