#pragma once

#include <QSettings>
#include <QString>

namespace tw {

// One value of the per-user settings store: its group, its key, and what it reads as when
// the key is missing.
struct SettingKey {
    const char* group;
    const char* key;
    const char* fallback;
};

// Every setting Treewarden keeps, in one table.
namespace setting {
inline constexpr SettingKey StartDir{"UserSettings", "StartDir", ""};
inline constexpr SettingKey SkipDir{"UserSettings", "SkipDir", ""};
inline constexpr SettingKey TimeSetHrs{"UserSettings", "TimeSetHrs", ""};
inline constexpr SettingKey TimeSetMins{"UserSettings", "TimeSetMins", ""};
inline constexpr SettingKey SendEmail{"UserSettings", "SendEmail", ""};
inline constexpr SettingKey ToList{"UserSettings", "ToList", ""};

inline constexpr SettingKey MailServer{"MailSettings", "MailServer", "smtp://localhost:25"};
inline constexpr SettingKey MailFrom{"MailSettings", "MailFrom", ""};  // empty: treewarden@host
inline constexpr SettingKey MailUser{"MailSettings", "MailUser", ""};  // empty: no login
// A PEM file of certificates to trust (a private mail server); empty: the system's store.
inline constexpr SettingKey MailCAFile{"MailSettings", "MailCAFile", ""};
// What the mail server dialog chose: "None", "STARTTLS" or "TLS". MailServer alone cannot
// tell STARTTLS from none (both are smtp://); empty: worked out from MailServer and MailUser.
inline constexpr SettingKey MailSecurity{"MailSettings", "MailSecurity", ""};
// A file holding the login's password, for a machine without a desktop keyring; empty: the
// keyring (or, for treewarden-cli under systemd, its credential).
inline constexpr SettingKey PasswordFile{"MailSettings", "PasswordFile", ""};
}  // namespace setting

// The per-user settings store: an INI file, ~/.config/Treewarden/Treewarden.ini (it follows
// $XDG_CONFIG_HOME). Values are strings, as they have always been stored.
class SettingsStore {
  public:
    SettingsStore();

    QString read(const SettingKey& setting) const;
    void write(const SettingKey& setting, const QString& value);
    // Removes the key, so that it reads as its fallback again.
    void remove(const SettingKey& setting);

    // Writes pending changes to disk; false when the file could not be written.
    bool save();
    // The file the store lives in, to name it in messages.
    QString fileName() const;

  private:
    QSettings settings_;
};

}  // namespace tw
