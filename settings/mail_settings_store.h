#pragma once

#include <QString>

#include "notify/mail_config.h"
#include "settings/settings_store.h"

namespace tw {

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

// Writes MailServer, MailSecurity, MailUser, MailFrom and MailCAFile as storedForm() gives
// them. Call SettingsStore::save() to write the file. Never a password: that belongs in the
// keyring.
void saveMailServerSettings(SettingsStore& store, const MailServerSettings& settings);

// The group "MailSettings" as it is stored: text, blanks around each value removed.
struct StoredMailSettings {
    QString server;        // MailServer
    QString security;      // MailSecurity: "None", "STARTTLS", "TLS" or empty
    QString user;          // MailUser
    QString from;          // MailFrom
    QString caFile;        // MailCAFile
    QString passwordFile;  // PasswordFile
};

StoredMailSettings readMailSettings(const SettingsStore& store);
// What OK in the mail server dialog stores for `settings`.
StoredMailSettings storedForm(const MailServerSettings& settings);

// The one conversion from stored mail settings to the mail component's configuration: the
// window, the dialog's test mail and treewarden-cli all take theirs from here, so a test mail
// goes exactly as the notifications will. Missing values take their defaults (the sender
// stays empty, which means treewarden@ + host name).
MailConfig mailConfig(const StoredMailSettings& stored);

// mailConfig() of what the store holds.
MailConfig loadMailSettings(const SettingsStore& store);

}  // namespace tw
