/*
 * Judges one mail setting at a time and answers in words: an empty string when the value will do,
 * otherwise the sentence to show. The functions share no state; the user name alone is judged
 * together with another setting, the chosen security. The rules for hosts, header values,
 * addresses and password files come from the helpers called here, which leaves this code the
 * wording and a few conditions of its own.
 */
#include "settings/mail_server_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "notify/mail_message.h"
#include "notify/password_file.h"
#include "platform/text.h"
#include "settings/mail_server_address.h"

namespace tw {

std::string mailHostProblem(std::string_view host) {
    if (trimWhiteSpace(host).empty()) {
        return "Please enter the name or address of the mail server";
    }
    // Blank input is answered first, as it normalises to an empty string too and this message
    // would quote nothing.
    if (normalisedMailHost(host).empty()) {
        return '"' + std::string(host) + "\" is not the name or address of a mail server";
    }
    return {};
}

std::string mailPortProblem(int port) {
    if (port < 1 || port > 65535) {
        return "Please enter a port from 1 to 65535";
    }
    return {};
}

std::string mailUserProblem(std::string_view user, MailSecurity security) {
    if (headerValueProblem(user, "user name")) {
        return "The user name holds a line break or another control character";
    }
    // An empty user name means no login and goes with any security.
    if (!user.empty() && security == MailSecurity::None) {
        return "A user name and password are only sent over an encrypted connection: choose "
               "STARTTLS or TLS from the start, or leave the user name empty";
    }
    return {};
}

std::string mailSenderProblem(std::string_view from) {
    if (!from.empty() && !isMailAddress(from)) {
        return "The sender \"" + std::string(from) + "\" is not a mail address (name@example.org)";
    }
    return {};
}

std::string mailCertificateProblem(const std::string& caFile) {
    if (caFile.empty()) {
        return {};
    }
    struct stat info {};
    // stat() follows links, so a link to a regular file passes, while a folder fails even when
    // readable. The contents are not looked at.
    if (::stat(caFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(caFile.c_str(), R_OK) != 0) {
        return "The certificate file \"" + caFile + "\" cannot be read";
    }
    return {};
}

std::string mailPasswordFileProblem(const std::string& path) {
    PasswordAnswer answer = readPasswordFile(path, PasswordFileKind::Named);
    std::fill(answer.password.begin(), answer.password.end(), '\0');
    return answer.kind == PasswordAnswer::Kind::Found ? std::string() : std::move(answer.detail);
}

bool isMailAddress(std::string_view text) {
    if (addressProblem(text, "sender")) {
        return false;
    }
    const std::string bare = envelopeAddress(text);
    const auto at = bare.rfind('@');
    // The first and last "@" must be the same one: in "a@b@c" find() gives 1 and rfind() 3.
    return at != std::string::npos && at > 0 && at + 1 < bare.size() && bare.find('@') == at;
}

}  // namespace tw
