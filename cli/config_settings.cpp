#include "cli/config_settings.h"

#include <QFile>
#include <QUrl>
#include <algorithm>
#include <array>
#include <charconv>

#include "cli/run_settings.h"
#include "monitor/start_checks.h"
#include "notify/mail_message.h"
#include "notify/password_file.h"
#include "platform/text.h"
#include "settings/mail_server_checks.h"
#include "settings/mail_settings_store.h"
#include "settings/user_settings.h"

namespace tw::cli {
namespace {

CheckedValue refused(std::string message) {
    return ConfigRefusal{std::move(message)};
}

CheckedValue refusedFor(const QString& problem) {
    return ConfigRefusal{problem.toStdString()};
}

QString pathText(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// A path as the programs take it: absolute, since they may start in any folder.
std::string absolutePath(const ConfigInput& input) {
    const std::string_view typed = trimBlanks(input.value);
    if (typed.empty() || typed.starts_with('/')) {
        return std::string(typed);
    }
    return absoluteFolder(typed, input.workingFolder);
}

std::optional<CheckedValue> relativeWithoutFolder(const ConfigInput& input) {
    const std::string_view typed = trimBlanks(input.value);
    if (!typed.empty() && !typed.starts_with('/') && input.workingFolder.empty()) {
        return refused("the current folder cannot be found; give the path in full");
    }
    return std::nullopt;
}

CheckedValue anyPath(const ConfigInput& input) {
    return pathText(input.value);
}

CheckedValue directory(const ConfigInput& input) {
    if (auto bad = relativeWithoutFolder(input)) {
        return *bad;
    }
    const std::string path = absolutePath(input);
    if (path.empty()) {
        return refused("Please enter a Directory Path");
    }
    if (!PathExists(path, true)) {
        return refused(invalidDirectoryMessage(path));
    }
    return pathText(path);
}

// Hours or minutes as the window's scroll bars give them; the two together must make a
// period, as the start of monitoring wants.
CheckedValue periodPart(const ConfigInput& input, const char* unit, int maximum, int otherPart) {
    const std::string_view text = trimBlanks(input.value);
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 ||
        value > maximum) {
        return refused("the " + std::string(unit) + " are a whole number from 0 to " +
                       std::to_string(maximum));
    }
    if (value == 0 && otherPart == 0) {
        return refused("Please set polling duration");
    }
    return QString::number(value);
}

CheckedValue verifyDays(const ConfigInput& input) {
    const std::string_view text = trimBlanks(input.value);
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 ||
        value > kMostVerifyDays) {
        return refused("the days are a whole number from 0 (never) to " +
                       std::to_string(kMostVerifyDays));
    }
    return QString::number(value);
}

CheckedValue hours(const ConfigInput& input) {
    return periodPart(input, "hours", 23, loadUserSettings(input.store).TimeSetMins);
}

CheckedValue minutes(const ConfigInput& input) {
    return periodPart(input, "minutes", 59, loadUserSettings(input.store).TimeSetHrs);
}

std::optional<bool> yesOrNo(std::string_view text) {
    const QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    for (const char* yes : {"Y", "yes"}) {
        if (value.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    for (const char* no : {"N", "no"}) {
        if (value.compare(QLatin1String(no), Qt::CaseInsensitive) == 0) {
            return false;
        }
    }
    return std::nullopt;
}

CheckedValue flag(const ConfigInput& input) {
    const auto on = yesOrNo(trimBlanks(input.value));
    if (!on) {
        return refused("the value is Y or N");
    }
    return *on ? QStringLiteral("Y") : QStringLiteral("N");
}

CheckedValue sendEmail(const ConfigInput& input) {
    CheckedValue checked = flag(input);
    const auto* value = std::get_if<QString>(&checked);
    if (value && *value == u"Y" && input.store.read(setting::ToList).isEmpty()) {
        return refused("Please enter recipient addresses for email notification");
    }
    return checked;
}

CheckedValue recipients(const ConfigInput& input) {
    const std::string_view typed = trimBlanks(input.value);
    if (typed.empty() && loadUserSettings(input.store).SendEmail) {
        return refused("Please enter recipient addresses for email notification");
    }
    for (const std::string& address : splitRecipients(typed, ";")) {
        if (auto problem = addressProblem(address, "recipient")) {
            return refused(std::move(*problem));
        }
        if (!isMailAddress(QString::fromStdString(address))) {
            return refused("the recipient \"" + address +
                           "\" is not a mail address (name@example.org)");
        }
    }
    // The window keeps the recipients trimmed of blanks.
    return QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size()));
}

CheckedValue mailServer(const ConfigInput& input) {
    const QString typed = QString::fromUtf8(input.value).trimmed();
    const QUrl url(typed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"smtp" && scheme != u"smtps") || !url.path().isEmpty() ||
        !url.userInfo().isEmpty()) {
        return refused("\"" + input.value +
                       "\" is not a mail server as smtp://host:port or smtps://host:port");
    }
    QString problem = mailHostProblem(url.host());
    if (problem.isEmpty() && url.port() != -1) {
        problem = mailPortProblem(url.port());
    }
    if (!problem.isEmpty()) {
        return refusedFor(problem);
    }
    return typed;
}

CheckedValue mailSecurity(const ConfigInput& input) {
    struct Choice {
        const char* name;
        MailSecurity security;
    };
    static constexpr std::array kChoices{Choice{"None", MailSecurity::None},
                                         Choice{"STARTTLS", MailSecurity::StartTls},
                                         Choice{"TLS", MailSecurity::Tls}};
    const QString typed = QString::fromUtf8(input.value).trimmed();
    for (const Choice& choice : kChoices) {
        if (typed.compare(QLatin1String(choice.name), Qt::CaseInsensitive) != 0) {
            continue;
        }
        // The server URL's scheme says whether TLS starts with the first byte.
        const bool smtps =
            QUrl(input.store.read(setting::MailServer).trimmed()).scheme().toLower() == u"smtps";
        if (smtps != (choice.security == MailSecurity::Tls)) {
            return refused(smtps ? "a server smtps://host:port in MailSettings/MailServer takes TLS"
                                 : "TLS from the start takes a server smtps://host:port in "
                                   "MailSettings/MailServer");
        }
        const QString problem =
            mailUserProblem(loadMailServerSettings(input.store).user, choice.security);
        if (!problem.isEmpty()) {
            return refusedFor(problem);
        }
        return QString::fromLatin1(choice.name);
    }
    return refused("the security is None, STARTTLS or TLS");
}

CheckedValue mailUser(const ConfigInput& input) {
    const QString user = QString::fromUtf8(input.value).trimmed();
    const QString problem = mailUserProblem(user, loadMailServerSettings(input.store).security);
    if (!problem.isEmpty()) {
        return refusedFor(problem);
    }
    return user;
}

CheckedValue mailFrom(const ConfigInput& input) {
    const QString from = QString::fromUtf8(input.value).trimmed();
    const QString problem = mailSenderProblem(from);
    if (!problem.isEmpty()) {
        return refusedFor(problem);
    }
    return from;
}

CheckedValue certificateFile(const ConfigInput& input) {
    if (auto bad = relativeWithoutFolder(input)) {
        return *bad;
    }
    const QString file = pathText(absolutePath(input));
    const QString problem = mailCertificateProblem(file);
    if (!problem.isEmpty()) {
        return refusedFor(problem);
    }
    return file;
}

// A file that the mail's login can take its password from, kept from others.
CheckedValue passwordFile(const ConfigInput& input) {
    if (auto bad = relativeWithoutFolder(input)) {
        return *bad;
    }
    const std::string path = absolutePath(input);
    if (path.empty()) {
        return QString();
    }
    PasswordAnswer answer = readPasswordFile(path, PasswordFileKind::Named);
    std::fill(answer.password.begin(), answer.password.end(), '\0');
    if (answer.kind != PasswordAnswer::Kind::Found) {
        return refused(std::move(answer.detail));
    }
    return pathText(path);
}

const std::array kSettings{
    ConfigurableSetting{setting::StartDir, true, directory},
    ConfigurableSetting{setting::SkipDir, true, anyPath},
    ConfigurableSetting{setting::TimeSetHrs, false, hours},
    ConfigurableSetting{setting::TimeSetMins, false, minutes},
    ConfigurableSetting{setting::SendEmail, false, sendEmail},
    ConfigurableSetting{setting::ToList, false, recipients},
    ConfigurableSetting{setting::Precise, false, flag},
    ConfigurableSetting{setting::VerifyDays, false, verifyDays},
    ConfigurableSetting{setting::MailServer, false, mailServer},
    ConfigurableSetting{setting::MailSecurity, false, mailSecurity},
    ConfigurableSetting{setting::MailUser, false, mailUser},
    ConfigurableSetting{setting::MailFrom, false, mailFrom},
    ConfigurableSetting{setting::MailCAFile, true, certificateFile},
    ConfigurableSetting{setting::PasswordFile, true, passwordFile},
};

}  // namespace

std::string ConfigurableSetting::name() const {
    return std::string(key.group) + '/' + key.key;
}

std::span<const ConfigurableSetting> configurableSettings() {
    return kSettings;
}

const ConfigurableSetting* findSetting(std::string_view name) {
    for (const ConfigurableSetting& setting : kSettings) {
        if (setting.name() == name) {
            return &setting;
        }
    }
    return nullptr;
}

std::string shownValue(const ConfigurableSetting& setting, const QString& stored) {
    return setting.isPath ? QFile::encodeName(stored).toStdString() : stored.toStdString();
}

}  // namespace tw::cli
