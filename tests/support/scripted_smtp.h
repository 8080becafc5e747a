#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tw::test {

// A small SMTP server on 127.0.0.1 that answers as the test says, for what smtp-sink cannot
// say: "try again later" (4xx) to the greeting, the sender, a recipient or the message. It
// takes a mail when it answers the final dot with 2xx, and keeps it as smtp-sink does.
class ScriptedSmtp {
  public:
    // The replies of the sessions from now on, each a whole line without its CR LF.
    struct Replies {
        std::string greeting = "220 scripted ESMTP";
        std::string mailFrom = "250 2.1.0 OK";
        std::map<std::string, std::string> recipients;  // by address; any other: "250 OK"
        std::string message = "250 2.0.0 queued";       // the answer to the final dot
    };

    // A mail it took: the envelope's recipients it accepted, and the DATA with its dots
    // taken off again.
    struct Taken {
        std::string from;
        std::vector<std::string> recipients;
        std::string data;
    };

    ScriptedSmtp();  // takes every mail
    explicit ScriptedSmtp(Replies replies);
    ~ScriptedSmtp();
    ScriptedSmtp(const ScriptedSmtp&) = delete;
    ScriptedSmtp& operator=(const ScriptedSmtp&) = delete;

    int port() const { return port_; }
    std::string url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }

    void answer(Replies replies);
    std::vector<Taken> taken() const;

  private:
    void accept();
    void converse(int fd);
    // The answer to `line`; `transaction` is the mail under way, `data` whether its DATA
    // is being received.
    std::string reply(const std::string& line, Taken& transaction, bool& data);

    int listener_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    Replies replies_;
    std::vector<Taken> taken_;
    std::vector<int> sessions_;  // sockets of the sessions, cut at the end
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace tw::test
