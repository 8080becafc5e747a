#pragma once

#include <QHash>
#include <QSettings>
#include <QString>
#include <optional>
#include <string>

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

// Report each change once, by path, with edits, permission changes and true moves and copies
// ("Y"), rather than by name as the report has always been ("N").
inline constexpr SettingKey Precise{"Reporting", "Precise", "N"};
// Every so many days the precise report reads every file again, for bytes changed behind
// time stamps that were put back; "0": never.
inline constexpr SettingKey VerifyDays{"Reporting", "VerifyDays", "0"};
}  // namespace setting

// Where a settings store keeps its file.
struct SettingsLocation {
    QString fileName;
    // A service's settings rather than a user's (a system service's in /etc): its folder
    // and file are read when they are root's too, since a sandboxed service that runs as a
    // user of its own finds them root's and read-only; they are written readable by all
    // (a folder 0755, a new file 0644, an existing one keeps its mode without group and
    // other write) so that such a service can read what root set. They hold no password.
    bool service = false;
};

// The user's own settings file: ~/.config/Treewarden/Treewarden.ini (it follows
// $XDG_CONFIG_HOME), which the window reads and writes.
SettingsLocation userSettingsLocation();

// The settings store: an INI file, the user's own unless another location is given. Values
// are strings, as they have always been stored.
//
// Only a regular file is read, so that a FIFO in its place cannot hang a program before it
// starts; anything else leaves the store with a problem(), as does a folder or file that is
// another user's or that others may write in. The user's file is written readable by its
// owner alone. Values written by hand that the
// INI format would cut at ";" or split at "," ("ToList=a@x;b@y") read as they were meant,
// and the next save writes them back quoted.
class SettingsStore {
  public:
    SettingsStore();
    explicit SettingsStore(SettingsLocation location);

    // Why the settings file cannot be used, in plain words (it is a FIFO, a folder, it
    // cannot be read), or empty. Such a store reads every setting as missing and writes
    // nothing, so that what stands in the file's place is left as it is.
    const QString& problem() const { return problem_; }

    QString read(const SettingKey& setting) const;
    // Whether the store holds the key at all (a missing key reads as its fallback).
    bool contains(const SettingKey& setting) const;
    void write(const SettingKey& setting, const QString& value);
    // Removes the key, so that it reads as its fallback again.
    void remove(const SettingKey& setting);

    // Writes pending changes to disk, readable by this user alone; false when the file could
    // not be written.
    bool save();
    // The file the store lives in, to name it in messages.
    QString fileName() const { return location_.fileName; }
    const SettingsLocation& location() const { return location_; }

  private:
    // The folder that holds the file, as the system names it.
    std::string folderName() const;
    // Before the first change: the hand-written values go into the INI store as they were
    // read, so that writing the file keeps them whole.
    void keepHandWritten();

    SettingsLocation location_;
    QString problem_;
    std::optional<QSettings> settings_;
    QHash<QString, QString> handWritten_;  // "Group/Key" -> the value as it was meant
};

}  // namespace tw
