#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw {

// What a setting's value is to a person who writes the file by hand.
enum class SettingKind {
    Text,  // paths, addresses: ";" and "," are part of the value
    Word,  // numbers, flags and choices, which a comment after ";" may follow
};

// One value of the settings store: its group, its key, what it reads as when the key is
// missing, and its kind.
struct SettingKey {
    const char* group;
    const char* key;
    const char* fallback;
    SettingKind kind = SettingKind::Text;
};

// Every setting Treewarden keeps, in one table.
namespace setting {
inline constexpr SettingKey StartDir{"UserSettings", "StartDir", ""};
inline constexpr SettingKey SkipDir{"UserSettings", "SkipDir", ""};
inline constexpr SettingKey TimeSetHrs{"UserSettings", "TimeSetHrs", "", SettingKind::Word};
inline constexpr SettingKey TimeSetMins{"UserSettings", "TimeSetMins", "", SettingKind::Word};
inline constexpr SettingKey SendEmail{"UserSettings", "SendEmail", "", SettingKind::Word};
inline constexpr SettingKey ToList{"UserSettings", "ToList", ""};

inline constexpr SettingKey MailServer{"MailSettings", "MailServer", "smtp://localhost:25"};
inline constexpr SettingKey MailFrom{"MailSettings", "MailFrom", ""};  // empty: treewarden@host
inline constexpr SettingKey MailUser{"MailSettings", "MailUser", ""};  // empty: no login
// A PEM file of certificates to trust (a private mail server); empty: the system's store.
inline constexpr SettingKey MailCAFile{"MailSettings", "MailCAFile", ""};
// What the mail server dialog chose: "None", "STARTTLS" or "TLS". MailServer alone cannot
// tell STARTTLS from none (both are smtp://); empty: worked out from MailServer and MailUser.
inline constexpr SettingKey MailSecurity{"MailSettings", "MailSecurity", "", SettingKind::Word};
// A file holding the login's password, for a machine without a desktop keyring; empty: the
// keyring (or, for treewarden-cli under systemd, its credential).
inline constexpr SettingKey PasswordFile{"MailSettings", "PasswordFile", ""};

// Report each change once, by path, with edits, permission changes and true moves and copies
// ("Y"), rather than by name as the report has always been ("N").
inline constexpr SettingKey Precise{"Reporting", "Precise", "N", SettingKind::Word};
// Track every file ("Y"), hidden ones and names without a dot too, rather than only the names
// with a dot that are not hidden ("N").
inline constexpr SettingKey EveryFile{"Reporting", "EveryFile", "N", SettingKind::Word};
// Every so many days the precise report reads every file again, for bytes changed behind
// time stamps that were put back; "0": never.
inline constexpr SettingKey VerifyDays{"Reporting", "VerifyDays", "0", SettingKind::Word};

inline constexpr std::array kAll{&StartDir,  &SkipDir,    &TimeSetHrs,   &TimeSetMins,
                                 &SendEmail, &ToList,     &MailServer,   &MailFrom,
                                 &MailUser,  &MailCAFile, &MailSecurity, &PasswordFile,
                                 &Precise,   &EveryFile,  &VerifyDays};
}  // namespace setting

// "Group/Key", as the file and treewarden-cli name a setting.
std::string settingName(const SettingKey& setting);

// Where a settings store keeps its file.
struct SettingsLocation {
    std::string fileName;
    // A service's settings rather than a user's (a system service's in /etc): its folder
    // and file are read when they are root's too, since a sandboxed service that runs as a
    // user of its own finds them root's and read-only; they are written readable by all
    // (a folder 0755, a new file 0644, an existing one keeps its mode without group and
    // other write) so that such a service can read what root set. They hold no password.
    bool service = false;
};

// The user's own settings file: ~/.config/Treewarden/Treewarden.ini (it follows an absolute
// $XDG_CONFIG_HOME), which the window reads and writes.
SettingsLocation userSettingsLocation();

// The settings store: an INI file (see settings/ini_format.h), the user's own unless another
// location is given. Values are strings, as they have always been stored: UTF-8 text, or
// for paths the file system's bytes.
//
// Only a regular file is read, so that a FIFO in its place cannot hang a program before it
// starts; anything else leaves the store with a problem(), as does a folder or file that is
// another user's or that others may write in. The user's file is written readable by its
// owner alone. Text values written by hand that the INI format would cut at ";" or split at
// "," ("ToList=a@x;b@y") read as they were meant, and the next save writes them back
// quoted. A value that is not a string (@ByteArray(...), @Variant(...)) reads as empty, with
// a warning, and stays in the file as it is.
//
// save() writes the file anew, through a temporary file renamed over it: what another
// program changed in it since it was read stays, apart from the keys changed here, and so
// do comments and the lines of keys that are none of Treewarden's.
class SettingsStore {
  public:
    SettingsStore();
    explicit SettingsStore(SettingsLocation location);

    // Why the settings file cannot be used, in plain words (it is a FIFO, a folder, it
    // cannot be read), or empty. Such a store reads every setting as missing and writes
    // nothing, so that what stands in the file's place is left as it is.
    const std::string& problem() const { return problem_; }

    std::string read(const SettingKey& setting) const;
    // Whether the store holds the key at all (a missing key reads as its fallback).
    bool contains(const SettingKey& setting) const;
    void write(const SettingKey& setting, std::string_view value);
    // Removes the key, so that it reads as its fallback again.
    void remove(const SettingKey& setting);

    // Writes the changes to disk; false when the file could not be written.
    bool save();
    // The file the store lives in, to name it in messages.
    const std::string& fileName() const { return location_.fileName; }

  private:
    // The folder that holds the file.
    std::string folderName() const;
    // "Group/Key" and its new value, or nothing for a removal.
    using Change = std::pair<std::string, std::optional<std::string>>;

    // The value of `setting` as the file read holds it, or nothing when it is missing.
    std::optional<std::string> stored(const SettingKey& setting) const;
    // The change of `name` not saved yet, or null.
    const Change* pending(const std::string& name) const;
    void change(std::string name, std::optional<std::string> value);
    // `ini` with the changes made here, and with values written by hand quoted; nothing
    // when a change would not read back as made.
    std::optional<std::string> changed(std::string_view ini) const;

    SettingsLocation location_;
    std::string problem_;
    std::string ini_;                     // the file as read, or as last saved
    std::vector<Change> changes_;         // not saved yet, in the order made, one for each key
    mutable std::set<std::string> told_;  // settings whose value could not be read, told once
};

}  // namespace tw
