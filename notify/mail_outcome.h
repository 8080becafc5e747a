#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
        GivenUp,           // the server could not take it in a day of tries
        Cancelled,         // stopped at Exit
        Failed,            // anything else
    };
    MailResult() = default;
    MailResult(Kind what, std::string why, int curlResult = 0)
        : kind(what), reason(std::move(why)), curlCode(curlResult) {}

    Kind kind = Kind::Failed;
    std::string reason;  // empty when Sent
    int curlCode = 0;
    // The recipients the server could not take the mail for yet: it answered "try again
    // later" (4xx), or could not be reached or did not answer. The mail is tried again for
    // them, for a day, when an outbox keeps it; a refusal (5xx) is never tried again.
    std::vector<std::string> tryAgainFor;
    bool triedBefore = false;  // this was a try again, of a mail the server could not take before

    bool sent() const { return kind == Kind::Sent; }
};

// What passed between us and the server, as far as the reasons need it: the first refusal
// (or the first of the whole mail after a refused recipient) and the command it answered
// (libcurl still says QUIT after it), and every recipient refused. Never holds what follows an AUTH
// command.
struct SmtpTranscript {
    std::string lastCommand;
    std::string lastRecipient;  // the address of the last RCPT command, as sent
    bool answered = false;      // the server said anything at all
    std::string refusedCommand;
    std::string refusal;
    std::vector<std::string> refusedRecipients;  // "<address> (the server's answer)"
    // The addresses of the recipients refused for now (4xx) and for good (5xx), as sent.
    std::vector<std::string> deferredRecipients;
    std::vector<std::string> rejectedRecipients;
    // The code of the refusal of anything but a recipient (the greeting, a login, the
    // sender, the message), which ends the mail, or 0.
    int failureCode = 0;

    // A line we sent (without its line end): only known commands are kept, since the lines
    // after AUTH carry the credentials.
    void commandSent(std::string_view line);
    // A line the server answered (without its line end).
    void replyReceived(std::string_view line);
};

// What the reasons need to know of a mail besides what passed on the wire.
struct TransferFacts {
    std::string server;                   // the URL
    std::string user;                     // the configured mail user; empty: no login
    bool login = false;                   // a password was found and offered
    std::string passwordDetail;           // why there was none, when the user has none
    std::string from;                     // the sender address
    std::vector<std::string> recipients;  // the addresses the mail went to, as sent
    std::string caFile;                   // the certificate file set up; empty: the system's store
    std::string systemCaFile;             // where libcurl looks for the system's store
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
