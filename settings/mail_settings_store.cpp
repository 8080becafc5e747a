/*
 * Converts mail settings between the dialog's fields, the stored text and the configuration used
 * for sending. Loading for the dialog takes the stored server URL apart into host, port and
 * security; saving goes through storedForm(), which puts them together again. MailConfig is built
 * from the stored text, so values from the dialog have to pass storedForm() before mailConfig()
 * can take them.
 */
#include "settings/mail_settings_store.h"

#include <QFile>
#include <QUrl>

namespace tw {
namespace {

const QString kNone = QStringLiteral("None");
const QString kStartTls = QStringLiteral("STARTTLS");
const QString kTls = QStringLiteral("TLS");

QString securityName(MailSecurity security) {
    switch (security) {
        case MailSecurity::StartTls:
            return kStartTls;
        case MailSecurity::Tls:
            return kTls;
        case MailSecurity::None:
            break;
    }
    return kNone;
}

}  // namespace

int usualPort(MailSecurity security) {
    switch (security) {
        case MailSecurity::StartTls:
            return 587;
        case MailSecurity::Tls:
            return 465;
        case MailSecurity::None:
            break;
    }
    return 25;
}

QString normalisedMailHost(const QString& host) {
    QUrl url;
    url.setScheme(QStringLiteral("smtp"));
    // QUrl drops a host it cannot accept (blanks, "@", "/", a port...), so it comes back empty.
    url.setHost(host.trimmed(), QUrl::StrictMode);
    return url.host();
}

QString mailServerUrl(const MailServerSettings& settings) {
    QUrl url;
    // None and StartTls both become "smtp", so the URL alone loses that difference; the security
    // word stored beside it keeps it.
    url.setScheme(settings.security == MailSecurity::Tls ? QStringLiteral("smtps")
                                                         : QStringLiteral("smtp"));
    url.setHost(settings.host.trimmed(), QUrl::StrictMode);
    url.setPort(settings.port);
    // An encoded URL is pure ASCII, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(url.toEncoded());
}

MailServerSettings loadMailServerSettings(const SettingsStore& store) {
    const StoredMailSettings stored = readMailSettings(store);
    MailServerSettings settings;
    settings.user = stored.user;
    settings.from = stored.from;
    settings.caFile = stored.caFile;

    const QUrl url(stored.server);
    const QString scheme = url.scheme().toLower();
    const QString& security = stored.security;
    if (scheme == QStringLiteral("smtps")) {
        settings.security = MailSecurity::Tls;
    } else if (security.compare(kStartTls, Qt::CaseInsensitive) == 0 ||
               (security.isEmpty() && (url.port() == 587 || !settings.user.isEmpty()))) {
        // Empty: set by hand. A login only ever goes over STARTTLS there, and 587 is for it.
        settings.security = MailSecurity::StartTls;
    }
    if ((scheme == QStringLiteral("smtp") || scheme == QStringLiteral("smtps")) &&
        !url.host().isEmpty()) {
        settings.host = url.host();
        settings.port = url.port(usualPort(settings.security));
    } else {
        settings.port = usualPort(settings.security);
    }
    return settings;
}

void saveMailServerSettings(SettingsStore& store, const MailServerSettings& settings) {
    const StoredMailSettings stored = storedForm(settings);
    // PasswordFile is deliberately not among these writes: storedForm() leaves it empty, and
    // writing that would wipe a path the user has set.
    store.write(setting::MailServer, stored.server);
    store.write(setting::MailSecurity, stored.security);
    store.write(setting::MailUser, stored.user);
    store.write(setting::MailFrom, stored.from);
    store.write(setting::MailCAFile, stored.caFile);
}

StoredMailSettings readMailSettings(const SettingsStore& store) {
    StoredMailSettings stored;
    stored.server = store.read(setting::MailServer).trimmed();
    stored.security = store.read(setting::MailSecurity).trimmed();
    stored.user = store.read(setting::MailUser).trimmed();
    stored.from = store.read(setting::MailFrom).trimmed();
    stored.caFile = store.read(setting::MailCAFile).trimmed();
    stored.passwordFile = store.read(setting::PasswordFile).trimmed();
    return stored;
}

StoredMailSettings storedForm(const MailServerSettings& settings) {
    // These values are matched to the fields of StoredMailSettings by position. All of them are
    // QString, so a swapped pair would still compile.
    return StoredMailSettings{mailServerUrl(settings),   securityName(settings.security),
                              settings.user.trimmed(),   settings.from.trimmed(),
                              settings.caFile.trimmed(), QString()};
}

MailConfig mailConfig(const StoredMailSettings& stored) {
    MailConfig config;
    // A missing key already reads as its fallback; this covers a MailServer key that is present
    // but blank.
    config.server =
        stored.server.isEmpty() ? std::string(kDefaultMailServer) : stored.server.toStdString();
    config.from = stored.from.toStdString();
    config.user = stored.user.toStdString();
    config.caFile = stored.caFile.toStdString();
    config.passwordFile = QFile::encodeName(stored.passwordFile).toStdString();
    // Case is ignored, so a hand-typed "starttls" counts as well.
    config.requireStartTls = stored.security.compare(kStartTls, Qt::CaseInsensitive) == 0;
    return config;
}

MailConfig loadMailSettings(const SettingsStore& store) {
    return mailConfig(readMailSettings(store));
}

}  // namespace tw
