// The words for what became of a mail: from the libcurl result and what passed on the wire,
// without a server.
#include "notify/mail_outcome.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tw {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using Kind = MailResult::Kind;

// The wire as a list of lines: "> " what we said, "< " what the server answered.
SmtpTranscript transcriptOf(const std::vector<std::string>& wire) {
    // Lines are fed in wire order, which matters because a reply does not name the command it
    // answers. The two-character mark is cut off first; a line without "> " is taken as a reply.
    SmtpTranscript transcript;
    for (const std::string& line : wire) {
        if (line.starts_with("> ")) {
            transcript.commandSent(line.substr(2));
        } else {
            transcript.replyReceived(line.substr(2));
        }
    }
    return transcript;
}

// The common starting point for the cases, which then change only what they are about. The server
// is given as a URL, but the reasons show just mail.example.org:587, without the scheme.
TransferFacts facts() {
    TransferFacts facts;
    facts.server = "smtp://mail.example.org:587";
    facts.from = "treewarden@example.org";
    facts.systemCaFile = "/etc/ssl/certs/ca-certificates.crt";
    facts.connectTimeout = 20s;
    // Differs from the connect bound, so that a timeout reason shows which of the two was used.
    // Not being a whole number of seconds, it also checks that 1.5 is printed without rounding.
    facts.totalTimeout = 1500ms;
    return facts;
}

// A conversation that went well so far: used alone, it stands for a connection with no refusal in
// it, so the curl code has to explain the failure.
const std::vector<std::string> kGreeting = {"< 220 mail.example.org ESMTP", "> EHLO host",
                                            "< 250 mail.example.org"};

// Works on a copy, so the shared greeting stays the same for the next case.
std::vector<std::string> after(std::vector<std::string> more) {
    std::vector<std::string> wire = kGreeting;
    wire.insert(wire.end(), more.begin(), more.end());
    return wire;
}

TEST(MailOutcome, EveryResultIsToldInPlainWords) {
    struct Case {
        const char* name;
        int curlCode;
        const char* curlError;
        std::vector<std::string> wire;
        std::function<void(TransferFacts&)> adjust;
        Kind kind;
        const char* reason;  // the whole reason, or a part of it when it ends in "..."
    };
    const auto asMe = [](TransferFacts& f) { f.user = "me"; };
    const auto loggedIn = [](TransferFacts& f) {
        f.user = "me";
        f.login = true;
    };
    const std::vector<Case> cases = {
        {"sent", CURLE_OK, "", after({"> MAIL FROM:<t@x>", "< 250 ok"}), {}, Kind::Sent, ""},
        {"wrong password", CURLE_LOGIN_DENIED, "Login denied",
         after({"> AUTH PLAIN AG1lAHdyb25n", "< 535 5.7.8 bad credentials"}), loggedIn,
         Kind::LoginRefused,
         "the mail server mail.example.org:587 refused the login of me (535 5.7.8 bad "
         "credentials)"},
        {"certificate not trusted",
         CURLE_PEER_FAILED_VERIFICATION,
         "SSL certificate problem: self-signed certificate",
         after({"> STARTTLS", "< 220 go ahead"}),
         {},
         Kind::CertificateNotVerified,
         "the certificate of the mail server mail.example.org:587 could not be verified (SSL "
         "certificate problem: self-signed certificate)"},
        {"no trust store on this machine",
         CURLE_SSL_CACERT_BADFILE,
         "error setting certificate file: /etc/ssl/certs/ca-certificates.crt",
         after({"> STARTTLS", "< 220 go ahead"}),
         {},
         Kind::NoTrustStore,
         "the system's certificates (/etc/ssl/certs/ca-certificates.crt) cannot be read, so the "
         "certificate of the mail server mail.example.org:587 cannot be verified: install the "
         "package ca-certificates, or name a certificate file to trust in the mail settings..."},
        {"a certificate file that cannot be read", CURLE_SSL_CACERT_BADFILE,
         "error setting certificate file: /etc/tw/ca.pem", after({"> STARTTLS", "< 220 go ahead"}),
         [](TransferFacts& f) { f.caFile = "/etc/tw/ca.pem"; }, Kind::InvalidSetting,
         "the certificate file \"/etc/tw/ca.pem\" cannot be read (error setting certificate "
         "file: /etc/tw/ca.pem)"},
        {"no STARTTLS for a login", CURLE_USE_SSL_FAILED, "STARTTLS not supported.", kGreeting,
         loggedIn, Kind::TlsUnavailable,
         "the mail server mail.example.org:587 offers no STARTTLS, so the login was not sent; "
         "use smtps:// or a server that offers STARTTLS"},
        {"no STARTTLS where it was chosen",
         CURLE_USE_SSL_FAILED,
         "STARTTLS not supported.",
         kGreeting,
         {},
         Kind::TlsUnavailable,
         "...so the mail was not sent in the clear..."},
        {"unknown host",
         CURLE_COULDNT_RESOLVE_HOST,
         "Could not resolve host: mail.example.org",
         {},
         {},
         Kind::ServerNotAnswering,
         "the mail server mail.example.org:587 was not found (Could not resolve host: "
         "mail.example.org)"},
        {"nothing listens",
         CURLE_COULDNT_CONNECT,
         "Failed to connect",
         {},
         {},
         Kind::ServerNotAnswering,
         "cannot connect to the mail server mail.example.org:587 (Failed to connect)"},
        {"no greeting: the connect bound",
         CURLE_OPERATION_TIMEDOUT,
         "Connection timed out",
         {},
         {},
         Kind::ServerNotAnswering,
         "the mail server mail.example.org:587 did not answer within 20 seconds"},
        {"no answer later: the total bound",
         CURLE_OPERATION_TIMEDOUT,
         "Operation timed out",
         after({"> DATA", "< 354 go on"}),
         {},
         Kind::ServerNotAnswering,
         "the mail server mail.example.org:587 did not answer within 1.5 seconds"},
        {"connection closed",
         CURLE_RECV_ERROR,
         "Connection reset",
         kGreeting,
         {},
         Kind::ServerNotAnswering,
         "the mail server mail.example.org:587 closed the connection (Connection reset)"},
        {"TLS handshake failed",
         CURLE_SSL_CONNECT_ERROR,
         "wrong version number",
         after({"> STARTTLS", "< 220 go ahead"}),
         {},
         Kind::Failed,
         "no TLS connection could be made with the mail server mail.example.org:587 (wrong "
         "version number)"},
        {"a refused recipient",
         CURLE_SEND_ERROR,
         "RCPT failed: 550",
         after({"> MAIL FROM:<t@x>", "< 250 ok", "> RCPT TO:<ann@example.org>", "< 250 ok",
                "> RCPT TO:<bob@example.org>", "< 550 5.1.1 no such user", "> QUIT", "< 221 bye"}),
         {},
         Kind::RecipientRefused,
         "the mail server mail.example.org:587 refused the recipient <bob@example.org> (550 "
         "5.1.1 no such user); nobody got the mail"},
        {"one of two recipients refused",
         CURLE_OK,
         "",
         after({"> MAIL FROM:<t@x>", "< 250 ok", "> RCPT TO:<ann@example.org>", "< 250 ok",
                "> RCPT TO:<bob@example.org>", "< 550 5.1.1 no such user", "> DATA", "< 354 go on",
                "< 250 queued"}),
         {},
         Kind::SomeRefused,
         "the mail server mail.example.org:587 refused the recipient <bob@example.org> (550 "
         "5.1.1 no such user); the others got the mail"},
        {"every recipient refused",
         CURLE_SEND_ERROR,
         "RCPT failed: 550",
         after({"> MAIL FROM:<t@x>", "< 250 ok", "> RCPT TO:<ann@example.org>",
                "< 450 4.2.0 try later", "> RCPT TO:<bob@example.org>", "< 550 5.1.1 unknown",
                "> RCPT TO:<cid@example.org>", "< 550 5.1.1 unknown", "> QUIT", "< 221 bye"}),
         {},
         Kind::RecipientRefused,
         "the mail server mail.example.org:587 refused the recipients <ann@example.org> (450 "
         "4.2.0 try later), <bob@example.org> (550 5.1.1 unknown) and <cid@example.org> (550 "
         "5.1.1 unknown); nobody got the mail"},
        {"a login wanted, no user set",
         CURLE_SEND_ERROR,
         "MAIL failed: 530",
         after({"> MAIL FROM:<t@x>", "< 530 5.7.0 authentication required"}),
         {},
         Kind::LoginRequired,
         "the mail server mail.example.org:587 wants a login (530 5.7.0 authentication "
         "required); set a mail user and store its password"},
        {"a login wanted, no password", CURLE_SEND_ERROR, "MAIL failed: 530",
         after({"> MAIL FROM:<t@x>", "< 530 5.7.0 authentication required"}),
         [](TransferFacts& f) {
             f.user = "me";
             f.passwordDetail = "no keyring here";
         },
         Kind::LoginRequired, "...; no password for me: no keyring here"},
        {"a login wanted, the login not taken", CURLE_SEND_ERROR, "MAIL failed: 530",
         after({"> MAIL FROM:<t@x>", "< 530 5.7.0 authentication required"}), loggedIn,
         Kind::LoginRequired, "...; the login was not accepted"},
        {"the sender refused", CURLE_SEND_ERROR, "MAIL failed: 553",
         after({"> MAIL FROM:<t@x>", "< 553 5.7.1 not yours"}), asMe, Kind::ServerRefused,
         "the mail server mail.example.org:587 refused the sender treewarden@example.org (553 "
         "5.7.1 not yours)"},
        {"the message refused",
         CURLE_WEIRD_SERVER_REPLY,
         "",
         after({"> DATA", "< 354 go on", "< 554 5.6.0 spam"}),
         {},
         Kind::ServerRefused,
         "the mail server mail.example.org:587 refused the mail (554 5.6.0 spam)"},
        {"the message refused after a refused recipient",
         CURLE_WEIRD_SERVER_REPLY,
         "",
         after({"> MAIL FROM:<t@x>", "< 250 ok", "> RCPT TO:<ann@example.org>", "< 250 ok",
                "> RCPT TO:<bob@example.org>", "< 550 5.1.1 unknown", "> DATA", "< 354 go on",
                "< 451 4.3.0 queue full", "> QUIT", "< 221 bye"}),
         {},
         Kind::ServerRefused,
         "the mail server mail.example.org:587 refused the mail (451 4.3.0 queue full) and the "
         "recipient <bob@example.org> (550 5.1.1 unknown)"},
        {"anything else",
         CURLE_SEND_ERROR,
         "Failed sending data to the peer",
         kGreeting,
         {},
         Kind::Failed,
         "mail to mail.example.org:587 failed (Failed sending data to the peer)"},
        {"control characters from the server are shown as escapes",
         CURLE_SEND_ERROR,
         "MAIL failed: 553",
         after({"> MAIL FROM:<t@x>", "< 553 \x1b]0;owned\x07"}),
         {},
         Kind::ServerRefused,
         "...(553 \\x1B]0;owned\\x07)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferFacts f = facts();
        if (c.adjust) {
            c.adjust(f);
        }
        const MailResult r = describeTransfer(c.curlCode, c.curlError, transcriptOf(c.wire), f);
        EXPECT_EQ(r.kind, c.kind) << r.reason;
        EXPECT_EQ(r.curlCode, c.curlCode);
        std::string expected = c.reason;
        if (expected.ends_with("...")) {
            expected.resize(expected.size() - 3);
            if (expected.starts_with("...")) {
                expected.erase(0, 3);
            }
            EXPECT_THAT(r.reason, HasSubstr(expected));
        } else if (expected.starts_with("...")) {
            EXPECT_TRUE(r.reason.ends_with(expected.substr(3))) << r.reason;
        } else {
            EXPECT_EQ(r.reason, expected);
        }
    }
}

// "Try again later" (4xx) and a server that could not be reached or did not answer refuse
// nothing; a 5xx is final, for the recipient it answered or for the whole mail; a problem on
// this side does not mend itself by the next try.
TEST(MailOutcome, TheMailIsTriedAgainForThoseNotRefused) {
    struct Case {
        const char* name;
        int curlCode;
        std::vector<std::string> wire;
        std::vector<std::string> tryAgainFor;
    };
    const std::vector<std::string> both = {"ann@example.org", "bob@example.org"};
    const std::vector<std::string> toBoth = {"> MAIL FROM:<t@x>", "< 250 ok",
                                             "> RCPT TO:<ann@example.org>", "< 250 ok",
                                             "> RCPT TO:<bob@example.org>"};
    const auto then = [&](std::vector<std::string> more) {
        std::vector<std::string> wire = after(toBoth);
        wire.insert(wire.end(), more.begin(), more.end());
        return wire;
    };
    const std::vector<Case> cases = {
        {"sent", CURLE_OK, then({"< 250 ok", "> DATA", "< 354 go on", "< 250 queued"}), {}},
        {"one deferred, the other took it",
         CURLE_OK,
         then({"< 451 4.7.1 greylisted", "> DATA", "< 354 go on", "< 250 queued"}),
         {"bob@example.org"}},
        {"one refused, the other took it",
         CURLE_OK,
         then({"< 550 5.1.1 unknown", "> DATA", "< 354 go on", "< 250 queued"}),
         {}},
        {"the message deferred", CURLE_WEIRD_SERVER_REPLY,
         then({"< 250 ok", "> DATA", "< 354 go on", "< 452 4.3.1 no room"}), both},
        {"the message refused",
         CURLE_WEIRD_SERVER_REPLY,
         then({"< 250 ok", "> DATA", "< 354 go on", "< 554 5.6.0 spam"}),
         {}},
        {"the sender deferred", CURLE_SEND_ERROR,
         after({"> MAIL FROM:<t@x>", "< 451 4.3.0 try later"}), both},
        {"a login wanted",
         CURLE_SEND_ERROR,
         after({"> MAIL FROM:<t@x>", "< 530 5.7.0 authentication required"}),
         {}},
        {"the login deferred", CURLE_LOGIN_DENIED,
         after({"> AUTH PLAIN AG1lAHM=", "< 454 4.7.0 try later"}), both},
        {"the login refused",
         CURLE_LOGIN_DENIED,
         after({"> AUTH PLAIN AG1lAHM=", "< 535 5.7.8 bad credentials"}),
         {}},
        {"busy at the greeting", CURLE_WEIRD_SERVER_REPLY, {"< 421 4.3.2 busy"}, both},
        {"nothing listens", CURLE_COULDNT_CONNECT, {}, both},
        {"no answer to the message", CURLE_OPERATION_TIMEDOUT,
         then({"< 250 ok", "> DATA", "< 354 go on"}), both},
        {"the connection closed", CURLE_RECV_ERROR, kGreeting, both},
        {"certificate not trusted",
         CURLE_PEER_FAILED_VERIFICATION,
         after({"> STARTTLS", "< 220 go ahead"}),
         {}},
        {"no STARTTLS", CURLE_USE_SSL_FAILED, kGreeting, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferFacts f = facts();
        f.recipients = both;
        const MailResult r = describeTransfer(c.curlCode, "", transcriptOf(c.wire), f);
        EXPECT_EQ(r.tryAgainFor, c.tryAgainFor) << r.reason;
    }
}

// Credentials pass in two places: behind the AUTH command itself, and on a line of their own after
// the 334 reply. That second line is not a command, so the 535 that follows it still has to be
// counted against AUTH.
TEST(MailOutcome, TheTranscriptKeepsNoCredentials) {
    const SmtpTranscript said =
        transcriptOf(after({"> AUTH PLAIN AG1lAHMzY3JldA==", "< 334 ", "> bWUAczNjcmV0",
                            "< 535 5.7.8 bad credentials", "> QUIT", "< 221 bye"}));
    // Just the verb is kept; the mechanism and what follows it are dropped.
    EXPECT_EQ(said.refusedCommand, "AUTH");
    EXPECT_EQ(said.refusal, "535 5.7.8 bad credentials");  // the first refusal, not QUIT's
    // Moves on with each command, while the refusal and the command it belongs to stay as they
    // were.
    EXPECT_EQ(said.lastCommand, "QUIT");
    // Joining the fields lets one check look through them together. The searched text leaves out
    // the trailing "==", so a copy that lost its padding would be found as well.
    EXPECT_THAT(said.refusedCommand + said.lastCommand + said.refusal,
                Not(HasSubstr("AG1lAHMzY3JldA")));
}

}  // namespace
}  // namespace tw
