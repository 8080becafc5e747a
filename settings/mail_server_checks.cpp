/*
 * Judges one mail setting at a time and returns either a message for the user or an empty string.
 * The checks only look at values and change nothing, so they can run in any order.
 */
#include "settings/mail_server_checks.h"

#include <QFileInfo>
#include <string>

#include "notify/mail_message.h"

namespace tw {

QString mailHostProblem(const QString& host) {
    // Blank input is caught first because normalisedMailHost() gives an empty string for it too,
    // and the message below would then quote nothing useful.
    if (host.trimmed().isEmpty()) {
        return QStringLiteral("Please enter the name or address of the mail server");
    }
    if (normalisedMailHost(host).isEmpty()) {
        return QStringLiteral("\"%1\" is not the name or address of a mail server").arg(host);
    }
    return {};
}

QString mailPortProblem(int port) {
    if (port < 1 || port > 65535) {
        return QStringLiteral("Please enter a port from 1 to 65535");
    }
    return {};
}

QString mailUserProblem(const QString& user, MailSecurity security) {
    // Tested before the encryption rule, so a control character is reported whichever security is
    // chosen.
    if (headerValueProblem(user.toStdString(), "user name")) {
        return QStringLiteral("The user name holds a line break or another control character");
    }
    if (!user.isEmpty() && security == MailSecurity::None) {
        return QStringLiteral(
            "A user name and password are only sent over an encrypted connection: choose "
            "STARTTLS or TLS from the start, or leave the user name empty");
    }
    return {};
}

QString mailSenderProblem(const QString& from) {
    if (!from.isEmpty() && !isMailAddress(from)) {
        return QStringLiteral("The sender \"%1\" is not a mail address (name@example.org)")
            .arg(from);
    }
    return {};
}

QString mailCertificateProblem(const QString& caFile) {
    if (caFile.isEmpty()) {
        return {};
    }
    const QFileInfo file(caFile);
    // QFileInfo follows links, so a link to a readable file passes and a folder does not. The
    // contents are not examined.
    if (!file.isFile() || !file.isReadable()) {
        return QStringLiteral("The certificate file \"%1\" cannot be read").arg(caFile);
    }
    return {};
}

bool isMailAddress(const QString& text) {
    const std::string address = text.toStdString();
    if (addressProblem(address, "sender")) {
        return false;
    }
    const std::string bare = envelopeAddress(address);
    const auto at = bare.rfind('@');
    // rfind() and find() agree only when there is a single "@". For a bare "a@b", at is 1 and the
    // size 3, which passes; "@b" fails at > 0 and "a@" fails at + 1 < size.
    return at != std::string::npos && at > 0 && at + 1 < bare.size() && bare.find('@') == at;
}

}  // namespace tw
