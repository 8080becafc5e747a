/*
 * Turns the SMTP dialogue of one mail and libcurl's result code into a MailResult: a kind, a
 * sentence for the user, and the recipients worth another try. SmtpTranscript gathers the facts
 * while the transfer runs; commands and replies must reach it in the order they crossed the wire,
 * because a reply is credited to the last command kept. Afterwards describeTransfer first picks
 * kind and reason, from the libcurl code or else from the recorded refusal, and then derives the
 * retry list from that outcome and the same transcript. The URL helpers check a configured server
 * and shorten it for messages.
 */
#include "notify/mail_outcome.h"

#include <curl/curl.h>

#include <algorithm>

#include "platform/diagnostics.h"
#include "platform/text.h"

namespace tw {
namespace {

using Kind = MailResult::Kind;

// Rounds to the nearest tenth by adding half of one, and drops a zero tenth: 20000 ms gives "20
// seconds", 1250 ms gives 13 tenths and so "1.3 seconds". Only exactly ten tenths takes the
// singular.
std::string seconds(std::chrono::milliseconds duration) {
    const auto tenths = (duration.count() + 50) / 100;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        text += "." + std::to_string(tenths % 10);
    }
    return text + (tenths == 10 ? " second" : " seconds");
}

// Leaves tryAgainFor empty; describeTransfer fills it once the kind is settled.
MailResult result(Kind kind, std::string reason, int curlCode) {
    return {kind, std::move(reason), curlCode};
}

// "the recipient <a> (550 ...)", or "the recipients <a> (550 ...) and <b> (550 ...)".
std::string refusedRecipients(const SmtpTranscript& said) {
    // Callers check that at least one recipient was refused; an empty list would leave the
    // sentence without a name.
    const auto& refused = said.refusedRecipients;
    if (refused.size() == 1) {
        return "the recipient " + refused.front();
    }
    std::string text = "the recipients ";
    for (std::size_t i = 0; i < refused.size(); ++i) {
        // For three entries the separators are "", ", " and " and ", which gives "a, b and c".
        text += i == 0 ? "" : i + 1 == refused.size() ? " and " : ", ";
        text += refused[i];
    }
    return text;
}

// A refusal that names the command it answered: 530 (a login wanted), RCPT, MAIL or DATA.
MailResult describeRefusal(int curlCode, const SmtpTranscript& said, const TransferFacts& facts) {
    const std::string host = serverName(facts.server);
    const std::string command = lowerCase(said.refusedCommand.substr(0, 4));
    // The refusal still belongs to RCPT only when no refusal of the whole mail came later, as
    // replyReceived would have replaced it. Tested before the code 530, so a recipient refused
    // with that code is still reported as a recipient.
    if (command == "rcpt" && !said.refusedRecipients.empty()) {
        return result(Kind::RecipientRefused,
                      "the mail server " + host + " refused " + refusedRecipients(said) +
                          "; nobody got the mail",
                      curlCode);
    }
    if (replyCode(said.refusal) == 530) {
        // Three causes need three different remedies: no user is configured, a password was
        // offered in vain, or a user is configured but no password was found, in which case
        // passwordDetail says why.
        const std::string why = facts.user.empty() ? "set a mail user and store its password"
                                : facts.login      ? "the login was not accepted"
                                              : "no password for " + printableName(facts.user) +
                                                    ": " + facts.passwordDetail;
        return result(Kind::LoginRequired,
                      "the mail server " + host + " wants a login (" + said.refusal + "); " + why,
                      curlCode);
    }
    if (command == "mail") {
        return result(Kind::ServerRefused,
                      "the mail server " + host + " refused the sender " +
                          printableName(facts.from) + " (" + said.refusal + ")",
                      curlCode);
    }
    // What remains is a refusal of another step, such as the greeting or DATA. Recipients refused
    // earlier are added, as in "refused the mail (554 ...) and the recipient <a> (550 ...)".
    std::string reason = "the mail server " + host + " refused the mail (" + said.refusal + ")";
    if (!said.refusedRecipients.empty()) {
        reason += " and " + refusedRecipients(said);
    }
    return result(Kind::ServerRefused, std::move(reason), curlCode);
}

}  // namespace

void SmtpTranscript::commandSent(std::string_view line) {
    // Without a blank, find gives npos and the whole line is the verb, as with "DATA".
    const std::string verb = lowerCase(line.substr(0, line.find(' ')));
    if (verb == "auth") {
        // The word alone, since an initial response with the credentials may follow on the same
        // line. Later lines of the login exchange that match no known verb leave "AUTH" in place,
        // so a refusal of them is credited to AUTH.
        lastCommand = "AUTH";
    } else if (verb == "ehlo" || verb == "helo" || verb == "starttls" || verb == "mail" ||
               verb == "rcpt" || verb == "data" || verb == "quit") {
        lastCommand = printableName(line);
    }
    // Cleared for each line sent, so an address never outlives its own RCPT command.
    lastRecipient.clear();
    if (verb == "rcpt") {
        const auto open = line.find('<');
        const auto close = line.find('>', open);
        if (open != std::string_view::npos && close != std::string_view::npos) {
            lastRecipient = line.substr(open + 1, close - open - 1);
        }
    }
}

void SmtpTranscript::replyReceived(std::string_view line) {
    // Set before the code is looked at, so even a greeting counts; describeOutcome uses it to
    // choose which time limit to name.
    answered = true;
    // Also leaves on a line without a code, for which replyCode gives 0.
    if (replyCode(line) < 400) {
        return;
    }
    const bool toRecipient = lowerCase(lastCommand.substr(0, 4)) == "rcpt";
    // The first refusal, unless the mail as a whole is refused after a recipient was: the
    // refused recipients are named on their own.
    if (refusal.empty() || (!toRecipient && failureCode == 0)) {
        // failureCode is set only further down, so the first refusal of the whole mail still finds
        // 0 here and replaces that of a recipient. After RCPT 550 and DATA 554 the 554 stands, and
        // a later error to QUIT changes nothing.
        refusal = printableName(line);
        refusedCommand = lastCommand;
    }
    // A refused recipient leaves failureCode alone, since the mail may still go to the others. The
    // text for people and the bare address are kept apart: the address is what tryAgainFor
    // compares.
    if (toRecipient) {
        const std::string& command = lastCommand;
        refusedRecipients.push_back(command.substr(command.find(':') + 1) + " (" +
                                    printableName(line) + ")");
        (replyCode(line) < 500 ? deferredRecipients : rejectedRecipients).push_back(lastRecipient);
    } else if (failureCode == 0) {
        failureCode = replyCode(line);
    }
}

int replyCode(std::string_view reply) {
    // Only the first three characters count, so a continuation line such as "250-SIZE" yields 250
    // as well; "25" or "abc" yields 0, which callers take for no refusal.
    if (reply.size() < 3) {
        return 0;
    }
    int code = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (reply[i] < '0' || reply[i] > '9') {
            return 0;
        }
        code = code * 10 + (reply[i] - '0');
    }
    return code;
}

std::optional<std::string> serverProblem(std::string_view server) {
    const std::string shown = "the mail server \"" + printableName(server) + "\"";
    const std::string lower = lowerCase(server);
    std::string_view rest;
    // The scheme is matched whatever its case, but the rest is cut from the text as it was given.
    if (lower.starts_with("smtp://")) {
        rest = server.substr(7);
    } else if (lower.starts_with("smtps://")) {
        rest = server.substr(8);
    } else {
        return shown + " is not smtp://host:port or smtps://host:port";
    }
    for (const char c : server) {
        // The cast keeps bytes above 0x7F from comparing as negative where char is signed, so they
        // are not taken for control characters.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            return shown + " holds a blank, a line break or a control character";
        }
    }
    // Only the part before the first "/" is examined, so an "@" in the path is not mistaken for a
    // login.
    const std::string_view authority = rest.substr(0, rest.find('/'));
    if (authority.find('@') != std::string_view::npos) {
        // A password in the URL would sit in the settings file in the clear.
        return shown +
               " holds a login; set the user as MailUser, the password belongs in "
               "the keyring";
    }
    if (authority.empty() || authority.front() == ':') {
        return shown + " names no host";
    }
    return std::nullopt;
}

std::string serverName(std::string_view server) {
    const auto scheme = server.find("://");
    std::string_view rest = scheme == std::string_view::npos ? server : server.substr(scheme + 3);
    return printableName(rest.substr(0, rest.find('/')));
}

namespace {

MailResult describeOutcome(int curlCode, std::string_view curlError, const SmtpTranscript& said,
                           const TransferFacts& facts) {
    const std::string host = serverName(facts.server);
    const std::string detail = printableName(curlError);
    // The server's own words are preferred to libcurl's error text when it gave a refusal.
    const std::string reply = said.refusal.empty() ? detail : said.refusal;
    // Codes that name their cause are settled here, whatever the transcript holds; the others
    // leave the switch and are judged by the recorded refusal.
    switch (curlCode) {
        case CURLE_OK:
            if (!said.refusedRecipients.empty()) {
                return result(Kind::SomeRefused,
                              "the mail server " + host + " refused " + refusedRecipients(said) +
                                  "; the others got the mail",
                              curlCode);
            }
            return result(Kind::Sent, {}, curlCode);
        case CURLE_LOGIN_DENIED:
            return result(Kind::LoginRefused,
                          "the mail server " + host + " refused the login of " +
                              printableName(facts.user) + " (" + reply + ")",
                          curlCode);
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR:
            return result(Kind::CertificateNotVerified,
                          "the certificate of the mail server " + host +
                              " could not be verified (" + detail + ")",
                          curlCode);
        case CURLE_SSL_CACERT_BADFILE:
            if (facts.caFile.empty()) {
                // A machine without the system's certificates (a minimal install) cannot
                // verify any server: say what to install.
                const std::string store =
                    facts.systemCaFile.empty()
                        ? std::string("the system's certificates")
                        : "the system's certificates (" + printableName(facts.systemCaFile) + ")";
                return result(Kind::NoTrustStore,
                              store + " cannot be read, so the certificate of the mail server " +
                                  host +
                                  " cannot be verified: install the package ca-certificates, "
                                  "or name a certificate file to trust in the mail settings (" +
                                  detail + ")",
                              curlCode);
            }
            return result(Kind::InvalidSetting,
                          "the certificate file \"" + printableName(facts.caFile) +
                              "\" cannot be read (" + detail + ")",
                          curlCode);
        case CURLE_USE_SSL_FAILED:
            return result(Kind::TlsUnavailable,
                          "the mail server " + host + " offers no STARTTLS, so " +
                              (facts.login ? "the login was not sent"
                                           : "the mail was not sent in the clear") +
                              "; use smtps:// or a server that offers STARTTLS",
                          curlCode);
        case CURLE_COULDNT_RESOLVE_HOST:
            return result(Kind::ServerNotAnswering,
                          "the mail server " + host + " was not found (" + detail + ")", curlCode);
        case CURLE_COULDNT_CONNECT:
            return result(Kind::ServerNotAnswering,
                          "cannot connect to the mail server " + host + " (" + detail + ")",
                          curlCode);
        case CURLE_OPERATION_TIMEDOUT:
            // Before any reply the wait was for the connection, so that limit is named; after one
            // it is the limit of the whole transfer.
            return result(Kind::ServerNotAnswering,
                          "the mail server " + host + " did not answer within " +
                              seconds(said.answered ? facts.totalTimeout : facts.connectTimeout),
                          curlCode);
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            return result(Kind::ServerNotAnswering,
                          "the mail server " + host + " closed the connection (" + detail + ")",
                          curlCode);
        case CURLE_SSL_CONNECT_ERROR:
            return result(Kind::Failed,
                          "no TLS connection could be made with the mail server " + host + " (" +
                              detail + ")",
                          curlCode);
        default:
            break;
    }
    // An empty refusal has code 0 and so falls through to the general failure.
    if (replyCode(said.refusal) >= 400) {
        return describeRefusal(curlCode, said, facts);
    }
    return result(Kind::Failed, "mail to " + host + " failed (" + detail + ")", curlCode);
}

// Who the mail is to be tried again for. "Try again later" (4xx), or a server that could not
// be reached or did not answer, refuses nothing; a 5xx refuses the recipient it answered, or
// the whole mail. Nothing else (a certificate, a setting) mends itself by the next try.
std::vector<std::string> tryAgainFor(const MailResult& outcome, const SmtpTranscript& said,
                                     const std::vector<std::string>& recipients) {
    if (outcome.kind == Kind::Sent) {
        return {};
    }
    if (outcome.curlCode == CURLE_OK) {
        // With CURLE_OK and a kind other than Sent some recipients were refused, and only those
        // answered with 4xx are due; trying the rest again would deliver the mail twice.
        return said.deferredRecipients;  // the others got the mail
    }
    // RecipientRefused counts here because its refusals concern single addresses; the loop below
    // sorts out the final ones.
    const bool noRefusal = said.failureCode == 0 && (outcome.kind == Kind::ServerNotAnswering ||
                                                     outcome.kind == Kind::RecipientRefused);
    // 451 / 100 is 4 and goes on, 554 / 100 is 5 and ends the mail for everybody. With 0, only the
    // kinds above go on, so an unverified certificate yields no retry.
    if (said.failureCode / 100 != 4 && !noRefusal) {
        return {};
    }
    std::vector<std::string> due;
    // Recipients that were never answered stay due too. With a deferred by 450 and b rejected by
    // 550, only a is returned. The comparison is exact, so `recipients` must be spelled as in the
    // RCPT commands.
    for (const std::string& recipient : recipients) {
        if (std::find(said.rejectedRecipients.begin(), said.rejectedRecipients.end(), recipient) ==
            said.rejectedRecipients.end()) {
            due.push_back(recipient);
        }
    }
    return due;
}

}  // namespace

MailResult describeTransfer(int curlCode, std::string_view curlError, const SmtpTranscript& said,
                            const TransferFacts& facts) {
    MailResult outcome = describeOutcome(curlCode, curlError, said, facts);
    // Must follow describeOutcome, as it reads the kind and the libcurl code set there.
    outcome.tryAgainFor = tryAgainFor(outcome, said, facts.recipients);
    return outcome;
}

}  // namespace tw
