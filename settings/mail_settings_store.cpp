#include "settings/mail_settings_store.h"

#include <QUrl>

namespace tw {
namespace {

std::string valueOf(const SettingsStore& store, const SettingKey& key) {
    return store.read(key).trimmed().toStdString();
}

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

MailConfig loadMailSettings(const SettingsStore& store) {
    MailConfig config;
    config.server = valueOf(store, setting::MailServer);
    if (config.server.empty()) {
        config.server = std::string(kDefaultMailServer);
    }
    config.from = valueOf(store, setting::MailFrom);
    config.user = valueOf(store, setting::MailUser);
    config.caFile = valueOf(store, setting::MailCAFile);
    config.requireStartTls =
        store.read(setting::MailSecurity).trimmed().compare(kStartTls, Qt::CaseInsensitive) == 0;
    return config;
}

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
    url.setScheme(settings.security == MailSecurity::Tls ? QStringLiteral("smtps")
                                                         : QStringLiteral("smtp"));
    url.setHost(settings.host.trimmed(), QUrl::StrictMode);
    url.setPort(settings.port);
    return QString::fromLatin1(url.toEncoded());
}

MailServerSettings loadMailServerSettings(const SettingsStore& store) {
    MailServerSettings settings;
    settings.user = store.read(setting::MailUser).trimmed();
    settings.from = store.read(setting::MailFrom).trimmed();
    settings.caFile = store.read(setting::MailCAFile).trimmed();

    const QUrl url(store.read(setting::MailServer).trimmed());
    const QString scheme = url.scheme().toLower();
    const QString security = store.read(setting::MailSecurity).trimmed();
    if (scheme == QStringLiteral("smtps")) {
        settings.security = MailSecurity::Tls;
    } else if (security.compare(kStartTls, Qt::CaseInsensitive) == 0) {
        settings.security = MailSecurity::StartTls;
    } else if (security.isEmpty() && (url.port() == 587 || !settings.user.isEmpty())) {
        // Set by hand: a login only ever goes over STARTTLS there, and 587 is for it.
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
    store.write(setting::MailServer, mailServerUrl(settings));
    store.write(setting::MailSecurity, securityName(settings.security));
    store.write(setting::MailUser, settings.user.trimmed());
    store.write(setting::MailFrom, settings.from.trimmed());
    store.write(setting::MailCAFile, settings.caFile.trimmed());
}

}  // namespace tw
