#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace tw::test {

// The shared smtp-sink tool: a real SMTP server on 127.0.0.1 that keeps each mail it
// receives as NNNN.eml (the DATA) and then NNNN.envelope (key=value lines) in its folder.
const std::string& smtpSinkPath();

// Why smtp-sink cannot run here (the tool is not there, or the Python named on its first
// line has no aiosmtpd), or an empty text: a test skips with it.
std::string smtpSinkMissing();

// What the sink stored for one mail.
struct ReceivedMail {
    std::string data;                                  // the DATA as received, CR LF kept
    std::multimap<std::string, std::string> envelope;  // in the order of the file

    // The first value of `key`, or "".
    std::string field(const std::string& key) const;
    // Every value of `key` (one rcpt_to per recipient).
    std::vector<std::string> all(const std::string& key) const;
    // What follows the headers.
    std::string body() const;
    // The value of header `name`, or "<missing>".
    std::string header(const std::string& name) const;
};

// One smtp-sink, started with `options` (as on its command line) and stopped at the end.
class SmtpSink {
  public:
    // `folder` is where it keeps the mails; it is made when missing.
    explicit SmtpSink(std::string folder, const std::vector<std::string>& options = {});
    ~SmtpSink();
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    bool running() const { return port_ > 0; }
    // The port it listens on; 0 when it did not start.
    int port() const { return port_; }
    // What the tool printed at its start (the port, or why it failed).
    const std::string& output() const { return output_; }
    const std::string& folder() const { return folder_; }

    void stop();

    // How many mails have arrived so far (each counts once its envelope is written).
    std::size_t mailCount() const;
    // The mails that arrived, in order, once `count` have or `limit` has passed.
    std::vector<ReceivedMail> mails(
        std::size_t count = 1, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  private:
    std::vector<std::string> envelopeFiles() const;

    std::string folder_;
    std::string output_;
    bool started_ = false;
    int port_ = 0;
};

// The test certificate (self-signed for localhost, 127.0.0.1 and ::1), made by
// smtp-sink --make-cert in `folder` unless it is there already.
struct TestCertificate {
    std::string certFile;  // for the server, and the CA file a client trusts
    std::string keyFile;
    bool made = false;   // false: smtp-sink could not make it
    std::string output;  // what smtp-sink said when it could not
};
TestCertificate testCertificate(const std::string& folder);

// A loopback port on which nothing listens (free at the moment of the call).
int closedPort();

}  // namespace tw::test
