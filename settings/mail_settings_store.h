#pragma once

#include <string>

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
    std::string host = "localhost";
    int port = 25;
    MailSecurity security = MailSecurity::None;
    std::string user;    // empty: no login
    std::string from;    // empty: treewarden@ + host name
    std::string caFile;  // empty: the system's certificates
};

// smtp://host:port, or smtps://host:port for TLS; IPv6 addresses in brackets, international
// names in their ASCII form. The host must have passed normalisedMailHost().
std::string mailServerUrl(const MailServerSettings& settings);

// Reads the group "MailSettings" for the dialog, an international host name in Unicode. A
// server URL that cannot be read gives the default host and the usual port of its security.
MailServerSettings loadMailServerSettings(const SettingsStore& store);

// Writes MailServer, MailSecurity, MailUser, MailFrom and MailCAFile as storedForm() gives
// them. Call SettingsStore::save() to write the file. Never a password: that belongs in the
// keyring.
void saveMailServerSettings(SettingsStore& store, const MailServerSettings& settings);

// The group "MailSettings" as it is stored: text, blanks around each value removed.
struct StoredMailSettings {
    std::string server;        // MailServer
    std::string security;      // MailSecurity: "None", "STARTTLS", "TLS" or empty
    std::string user;          // MailUser
    std::string from;          // MailFrom
    std::string caFile;        // MailCAFile
    std::string passwordFile;  // PasswordFile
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
