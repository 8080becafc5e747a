/*
 * Drives an external mail server script through the shell and reads back what it stored. Starting
 * it yields a port from its printed output, and stopping it is a second command that names the
 * same folder. Mails are found by polling that folder for envelope files, each of which is then
 * paired with its data file and parsed into a ReceivedMail. The helpers also probe whether the
 * script can run, have it make a certificate, and find a port without a listener.
 */
#include "support/smtp_sink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

namespace tw::test {
namespace {

// Inside single quotes the shell treats everything literally except the quote itself, so each one
// closes the text, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Runs `command` in the shell; its standard output and error, and its exit status.
std::string run(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
        output += chunk;
    }
    // This is the wait status from pclose(), not a plain exit code; callers only test it against
    // 0, which means a normal exit with code 0. A failed popen() gives -1.
    status = ::pclose(pipe);
    return output;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The port on the last line the sink printed, or 0.
int portIn(const std::string& output) {
    // Trailing blanks and line ends are skipped first. For "note\n2525\n" end is 8 and begin is 4,
    // so the characters 5 to 8 are parsed and give 2525.
    const auto end = output.find_last_not_of(" \r\n");
    if (end == std::string::npos) {
        return 0;
    }
    const auto begin = output.find_last_of('\n', end);
    const char* first = output.data() + (begin == std::string::npos ? 0 : begin + 1);
    const char* last = output.data() + end + 1;
    int port = 0;
    const auto [stop, error] = std::from_chars(first, last, port);
    // The whole line must be a number: "2525 x" stops before the end and gives 0.
    return error == std::errc() && stop == last && port > 0 ? port : 0;
}

// The interpreter named on the sink's first line, which need not be the python3 on PATH.
std::string sinkInterpreter() {
    std::ifstream in(smtpSinkPath());
    std::string line;
    std::getline(in, line);
    // Dropping "#!" leaves the interpreter with its arguments, such as "/usr/bin/env python3". It
    // goes into the command unquoted so that the shell splits it into words.
    return line.starts_with("#!") ? line.substr(2) : "python3";
}

}  // namespace

const std::string& smtpSinkPath() {
    static const std::string path = TW_SMTP_SINK;
    return path;
}

std::string smtpSinkMissing() {
    if (!std::filesystem::exists(smtpSinkPath())) {
        return "smtp-sink is not at " + smtpSinkPath();
    }
    int status = 0;
    run(sinkInterpreter() + " -c 'import aiosmtpd'", status);
    if (status != 0) {
        return "smtp-sink needs python3 with aiosmtpd (python3-aiosmtpd)";
    }
    return {};
}

std::string ReceivedMail::field(const std::string& key) const {
    const auto found = envelope.find(key);
    return found == envelope.end() ? "" : found->second;
}

std::vector<std::string> ReceivedMail::all(const std::string& key) const {
    std::vector<std::string> values;
    // Entries with equal keys keep their insertion order in a multimap, so the values come back in
    // the order of the envelope's lines.
    const auto [first, last] = envelope.equal_range(key);
    for (auto at = first; at != last; ++at) {
        values.push_back(at->second);
    }
    return values;
}

std::string ReceivedMail::body() const {
    const auto end = data.find("\r\n\r\n");
    return end == std::string::npos ? "" : data.substr(end + 4);
}

// The name must match in case and stand at the start of the data or right after a CR LF, so "To"
// does not match inside "Reply-To". Of a header folded over several lines, only the first line is
// returned.
std::string ReceivedMail::header(const std::string& name) const {
    std::size_t at = 0;
    if (!data.starts_with(name + ": ")) {
        const auto start = data.find("\r\n" + name + ": ");
        if (start == std::string::npos) {
            return "<missing>";
        }
        // Skips the CR LF that was part of the match, so that both cases count from the name's
        // first letter. With "Subject: Hi" at 0 the value starts at 7 + 2 = 9.
        at = start + 2;
    }
    const auto valueStart = at + name.size() + 2;
    return data.substr(valueStart, data.find("\r\n", valueStart) - valueStart);
}

SmtpSink::SmtpSink(std::string folder, const std::vector<std::string>& options)
    : folder_(std::move(folder)) {
    std::string command = shellQuoted(smtpSinkPath()) + " " + shellQuoted(folder_);
    for (const auto& option : options) {
        command += " " + shellQuoted(option);
    }
    int status = -1;
    output_ = run(command, status);
    // Kept apart from the port: if the tool succeeds but its last line is no port, running() is
    // false, yet stop() still sends the stop command.
    started_ = status == 0;
    port_ = started_ ? portIn(output_) : 0;
}

SmtpSink::~SmtpSink() {
    stop();
}

void SmtpSink::stop() {
    if (started_) {
        int ignored = 0;
        run(shellQuoted(smtpSinkPath()) + " --stop " + shellQuoted(folder_), ignored);
        // Clearing this makes a second stop() do nothing, so the destructor may follow an explicit
        // call.
        started_ = false;
        port_ = 0;
    }
}

std::vector<std::string> SmtpSink::envelopeFiles() const {
    std::vector<std::string> files;
    std::error_code error;
    // With the error_code overloads, a folder that does not exist or cannot be read ends the loop
    // instead of throwing, and counts as having no mails.
    for (std::filesystem::directory_iterator entry(folder_, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().extension() == ".envelope") {
            files.push_back(entry->path().string());
        }
    }
    return files;
}

std::size_t SmtpSink::mailCount() const {
    return envelopeFiles().size();
}

std::vector<ReceivedMail> SmtpSink::mails(std::size_t count,
                                          std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::string> envelopes = envelopeFiles();
    // On timeout the mails found so far are returned, so the result may be shorter than count; it
    // may also be longer, as nothing is cut off.
    while (envelopes.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        envelopes = envelopeFiles();
    }
    // A directory is listed in no particular order; the zero-padded file names sort into order of
    // arrival.
    std::sort(envelopes.begin(), envelopes.end());
    std::vector<ReceivedMail> mails;
    for (const auto& path : envelopes) {
        ReceivedMail mail;
        mail.data =
            readFile(path.substr(0, path.size() - std::string(".envelope").size()) + ".eml");
        std::istringstream lines(readFile(path));
        for (std::string line; std::getline(lines, line);) {
            // Only the first equals sign splits, so "a=b=c" gives key "a" and value "b=c". Without
            // one, substr() up to npos takes the whole line as the key, with an empty value.
            const auto equals = line.find('=');
            mail.envelope.emplace(line.substr(0, equals),
                                  equals == std::string::npos ? "" : line.substr(equals + 1));
        }
        mails.push_back(std::move(mail));
    }
    return mails;
}

TestCertificate testCertificate(const std::string& folder) {
    TestCertificate certificate;
    certificate.certFile = folder + "/cert.pem";
    certificate.keyFile = folder + "/key.pem";
    // An existing certificate is reused without running the tool, so calls with the same folder
    // share one.
    certificate.made = std::filesystem::exists(certificate.certFile);
    if (!certificate.made) {
        int status = -1;
        const std::string output =
            run(shellQuoted(smtpSinkPath()) + " --make-cert " + shellQuoted(folder), status);
        certificate.made = status == 0;
        certificate.output = certificate.made ? "" : output;
    }
    return certificate;
}

int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Bound to port 0 the system picks a free port; closed again, nothing listens on it.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        // Saved before close(), which may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "bind to a free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace tw::test
