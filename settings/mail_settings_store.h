#pragma once

#include <QString>

#include "notify/mail_config.h"
#include "settings/settings_store.h"

namespace tw {

// The mail settings of the group "MailSettings", blanks around them removed; missing keys
// take their defaults (the sender stays empty, which means treewarden@ + host name).
MailConfig loadMailSettings(const SettingsStore& store);

// How the connection to the mail server is protected.
enum class MailSecurity {
    None,      // smtp://, STARTTLS still used when the server offers it
    StartTls,  // smtp://, the port for submission
    Tls,       // smtps://, TLS from the first byte
};

// The port a server usually listens on for each choice: 25, 587 and 465.
int usualPort(MailSecurity security);

// The mail settings as a person sets them up in the mail server dialog.
struct MailServerSettings {
    QString host = QStringLiteral("localhost");
    int port = 25;
    MailSecurity security = MailSecurity::None;
    QString user;    // empty: no login
    QString from;    // empty: treewarden@ + host name
    QString caFile;  // empty: the system's certificates
};

// The host as it goes into a URL (an IPv6 address without brackets, a name in Unicode), or
// an empty string when `host` cannot name a host.
QString normalisedMailHost(const QString& host);

// smtp://host:port, or smtps://host:port for TLS; IPv6 addresses in brackets, international
// names in their ASCII form. The host must have passed normalisedMailHost().
QString mailServerUrl(const MailServerSettings& settings);

// Reads the group "MailSettings" for the dialog. A server URL that cannot be read gives the
// default host and the usual port of its security.
MailServerSettings loadMailServerSettings(const SettingsStore& store);

// Writes MailServer, MailSecurity, MailUser, MailFrom and MailCAFile. Call
// SettingsStore::save() to write the file. Never a password: that belongs in the keyring.
void saveMailServerSettings(SettingsStore& store, const MailServerSettings& settings);

}  // namespace tw
