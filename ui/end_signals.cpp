/*
 * Passes SIGTERM, SIGINT and SIGHUP from a signal handler to the event loop through a socket pair.
 * The handler is given no object to work on, so the pair is kept at file level. The constructor
 * makes the pair and its notifier before it installs the handlers, and the destructor goes the
 * opposite way.
 */
#include "ui/end_signals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>

#include "platform/diagnostics.h"
#include "platform/io_error.h"

namespace tw {
namespace {

constexpr std::array kEndSignals{SIGTERM, SIGINT, SIGHUP};

// [0] is read by the event loop, [1] written by the handler.
int socketPair[2] = {-1, -1};

void onSignal(int signalNumber) {
    // write() may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full socket means that an ending is already on its way; nothing is lost.
    [[maybe_unused]] const auto written = ::write(socketPair[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

EndSignals::EndSignals(QObject* parent) : QObject(parent) {
    // Both ends are non-blocking: the handler cannot hang on a full socket, and readPending()
    // stops once the socket is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, socketPair) != 0) {
        reportProblem("cannot watch for SIGTERM, SIGINT and SIGHUP: " +
                      lastIoError("socketpair", "").describe());
        return;
    }
    notifier_ = new QSocketNotifier(socketPair[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EndSignals::readPending);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kEndSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
}

EndSignals::~EndSignals() {
    if (notifier_ == nullptr) {
        return;
    }
    for (const int signalNumber : kEndSignals) {
        // This comes before the sockets close, so that no late signal makes the handler write to a
        // closed descriptor.
        std::signal(signalNumber, SIG_DFL);
    }
    delete notifier_;
    ::close(socketPair[0]);
    ::close(socketPair[1]);
    socketPair[0] = socketPair[1] = -1;
}

void EndSignals::readPending() {
    unsigned char byte = 0;
    // One activation may cover several signals: SIGINT and then SIGTERM waiting together are
    // emitted as 2 and then 15.
    while (retryOnInterrupt([&] { return ::read(socketPair[0], &byte, 1); }) == 1) {
        emit received(byte);
    }
}

}  // namespace tw
