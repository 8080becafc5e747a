#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// What became of one mail, with the reason in plain words.
struct MailResult {
    enum class Kind {
        Sent,
        NoRecipients,
        InvalidSetting,          // a value that cannot go into a mail (line break, bad URL...)
        ServerNotAnswering,      // no connection, or no answer in time
        CertificateNotVerified,  // the server's TLS certificate could not be verified
        NoTrustStore,            // the system's certificates are missing: nothing can be verified
        TlsUnavailable,          // a login is to be sent but the server offers no STARTTLS
        LoginRefused,
        LoginRequired,     // the server wants a login that could not be given
        RecipientRefused,  // the server refused every recipient; nobody got the mail
        SomeRefused,       // the server refused some recipients; the others got the mail
        ServerRefused,     // the server refused the sender or the message
        TooManyWaiting,    // mails are piling up behind a server that does not answer
        Cancelled,         // stopped at Exit
        Failed,            // anything else
    };
    Kind kind = Kind::Failed;
    std::string reason;  // empty when Sent
    int curlCode = 0;

    bool sent() const { return kind == Kind::Sent; }
};

// What passed between us and the server, as far as the reasons need it: the first refusal
// and the command it answered (libcurl still says QUIT after it), and every recipient
// refused. Never holds what follows an AUTH command.
struct SmtpTranscript {
    std::string lastCommand;
    bool answered = false;  // the server said anything at all
    std::string refusedCommand;
    std::string refusal;
    std::vector<std::string> refusedRecipients;  // "<address> (the server's answer)"

    // A line we sent (without its line end): only known commands are kept, since the lines
    // after AUTH carry the credentials.
    void commandSent(std::string_view line);
    // A line the server answered (without its line end).
    void replyReceived(std::string_view line);
};

// What the reasons need to know of a mail besides what passed on the wire.
struct TransferFacts {
    std::string server;          // the URL
    std::string user;            // the configured mail user; empty: no login
    bool login = false;          // a password was found and offered
    std::string passwordDetail;  // why there was none, when the user has none
    std::string from;            // the sender address
    std::string caFile;          // the certificate file set up; empty: the system's store
    std::string systemCaFile;    // where libcurl looks for the system's store
    std::chrono::milliseconds connectTimeout{0};
    std::chrono::milliseconds totalTimeout{0};
};

// The outcome of a transfer in plain words: from the libcurl result, its error text, and
// what the server said. Depends on nothing else.
MailResult describeTransfer(int curlCode, std::string_view curlError,
                            const SmtpTranscript& transcript, const TransferFacts& facts);

// Why `server` is not a mail server URL we can use, or nothing.
std::optional<std::string> serverProblem(std::string_view server);

// The host and port of a server URL, to name it in messages.
std::string serverName(std::string_view server);

// The three-digit code a reply begins with, or 0.
int replyCode(std::string_view reply);

}  // namespace tw
