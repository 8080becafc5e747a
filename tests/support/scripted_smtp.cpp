/*
 * Plays an SMTP server on a loopback port, with one thread that accepts connections and one more
 * for each session. A session cuts the bytes it receives into CR LF lines and passes commands to
 * reply(), which answers from the current script and builds up the mail under way. That mail joins
 * the taken ones when the final dot gets a positive answer. One mutex guards the script, the taken
 * mails and the two session lists. The destructor ends the acceptor first, so that those lists no
 * longer grow while it cuts, joins and closes the sessions.
 */
#include "support/scripted_smtp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace tw::test {
namespace {

bool positive(const std::string& reply) {
    return reply.starts_with("2") || reply.starts_with("3");
}

// The address between the angle brackets of a MAIL or RCPT command.
std::string addressIn(const std::string& line) {
    const auto open = line.find('<');
    const auto close = line.find('>', open);
    return open == std::string::npos || close == std::string::npos
               ? std::string()
               : line.substr(open + 1, close - open - 1);
}

bool sendLine(int fd, const std::string& line) {
    const std::string wire = line + "\r\n";
    // MSG_NOSIGNAL turns a client that hung up into a failed send instead of a SIGPIPE that would
    // end the test process. A partial send counts as failure too.
    return ::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(wire.size());
}

}  // namespace

ScriptedSmtp::ScriptedSmtp() : ScriptedSmtp(Replies()) {}

ScriptedSmtp::ScriptedSmtp(Replies replies) : replies_(std::move(replies)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in the address is still 0, so bind() lets the kernel pick a free one and
    // getsockname() reads it back.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        if (listener_ >= 0) {
            ::close(listener_);
        }
        throw std::system_error(error, std::generic_category(), "listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept(); });
}

ScriptedSmtp::~ScriptedSmtp() {
    ::shutdown(listener_, SHUT_RDWR);  // ends the wait in accept()
    acceptor_.join();
    ::close(listener_);
    {
        const std::lock_guard lock(mutex_);
        for (const int fd : sessions_) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    // Joined without the mutex: a session may still need it in reply() before it can end.
    for (std::thread& thread : threads_) {
        thread.join();
    }
    // Closed only after the joins, so that no session still reads from a descriptor whose number
    // could be given out again.
    for (const int fd : sessions_) {
        ::close(fd);
    }
}

void ScriptedSmtp::answer(Replies replies) {
    // Sessions already open follow the new script from their next command, since reply() reads it
    // under this lock each time.
    const std::lock_guard lock(mutex_);
    replies_ = std::move(replies);
}

std::vector<ScriptedSmtp::Taken> ScriptedSmtp::taken() const {
    const std::lock_guard lock(mutex_);
    return taken_;
}

void ScriptedSmtp::accept() {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        const std::lock_guard lock(mutex_);
        sessions_.push_back(fd);
        threads_.emplace_back([this, fd] { converse(fd); });
    }
}

void ScriptedSmtp::converse(int fd) {
    std::string greeting;
    {
        const std::lock_guard lock(mutex_);
        greeting = replies_.greeting;
    }
    if (!sendLine(fd, greeting) || !positive(greeting)) {
        return;
    }
    Taken transaction;
    bool data = false;
    std::string received;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            return;
        }
        received.append(chunk, static_cast<std::size_t>(got));
        // One recv() may bring several lines or a part of one; what has no CR LF yet stays in
        // `received` for the next round.
        for (auto end = received.find("\r\n"); end != std::string::npos;
             end = received.find("\r\n")) {
            const std::string line = received.substr(0, end);
            received.erase(0, end + 2);
            if (data && line != ".") {
                // The client doubles a dot that starts a line, so "..x" is kept as ".x".
                transaction.data += (line.starts_with("..") ? line.substr(1) : line) + "\r\n";
                continue;
            }
            const std::string answer = reply(line, transaction, data);
            if (!sendLine(fd, answer) || answer.starts_with("221") || answer.starts_with("421")) {
                return;
            }
        }
    }
}

std::string ScriptedSmtp::reply(const std::string& line, Taken& transaction, bool& data) {
    std::string verb = line.substr(0, 4);
    for (char& c : verb) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    const std::lock_guard lock(mutex_);
    // While DATA is being received, converse() passes on no other line than the dot.
    if (data) {  // the final dot
        data = false;
        if (positive(replies_.message)) {
            taken_.push_back(transaction);
        }
        transaction = {};
        return replies_.message;
    }
    if (verb == "EHLO" || verb == "HELO") {
        return "250 scripted";
    }
    if (verb == "MAIL") {
        transaction = {};
        if (positive(replies_.mailFrom)) {
            transaction.from = addressIn(line);
        }
        return replies_.mailFrom;
    }
    if (verb == "RCPT") {
        const std::string address = addressIn(line);
        const auto chosen = replies_.recipients.find(address);
        std::string answer =
            chosen == replies_.recipients.end() ? std::string("250 2.1.5 OK") : chosen->second;
        if (positive(answer)) {
            transaction.recipients.push_back(address);
        }
        return answer;
    }
    if (verb == "DATA") {
        if (transaction.recipients.empty()) {
            return "503 5.5.1 no valid recipients";
        }
        data = true;
        return "354 end with a line of one dot";
    }
    if (verb == "RSET") {
        transaction = {};
        return "250 2.0.0 OK";
    }
    if (verb == "NOOP") {
        return "250 2.0.0 OK";
    }
    if (verb == "QUIT") {
        return "221 2.0.0 bye";
    }
    return "502 5.5.2 not implemented";
}

}  // namespace tw::test
