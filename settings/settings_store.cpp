#include "settings/settings_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "platform/atomic_file.h"
#include "platform/diagnostics.h"
#include "platform/own_folder.h"
#include "platform/program_folder.h"
#include "platform/text.h"
#include "settings/ini_format.h"
#include "settings/settings_file.h"

namespace tw {
namespace {

// As the store's problems begin: with a capital.
constexpr const char* kRole = "The settings folder";

// A text value written by hand that the INI format would cut at ";" (the start of a comment
// to it, so "ToList=a@x;b@y" would mail only a@x) or split at "," (a list, read as nothing):
// the whole text after "=", without the blanks around it. A comment after a number or a
// flag means what the format takes it for.
std::optional<std::string> handWritten(const IniValue& value, const SettingKey& setting) {
    const std::string_view written = trimWhiteSpace(value.written);
    if (setting.kind != SettingKind::Text || written.starts_with('"') || written.starts_with('@') ||
        written.find_first_of(";,") == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(written);
}

// The mode of the file `name` in `folder`, or nothing when it is missing or not a regular
// file, which is left alone.
std::optional<mode_t> modeOf(const OwnFolder& folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder.folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return info.st_mode & 07777;
}

// Gives the file `name` the mode `wanted`, through `folder`, the folder just checked; a
// missing file or anything but a regular file is left alone. False when the mode could not
// be changed.
bool giveMode(const OwnFolder& folder, const std::string& name, mode_t wanted) {
    const FileDescriptor file(retryOnInterrupt([&] {
        return ::openat(folder.folder.get(), name.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    }));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_mode & 07777) == wanted) {
        return true;
    }
    return ::fchmod(file.get(), wanted) == 0;
}

// Recipients, the mail server and its user are nobody else's business: a user's file is
// made readable by its owner alone. A service's is read by the service's own user.
mode_t wantedMode(const SettingsLocation& location, std::optional<mode_t> now) {
    if (!location.service) {
        return 0600;
    }
    return now ? *now & 0755 : 0644;
}

Owners ownersOf(const SettingsLocation& location) {
    return location.service ? Owners::UserOrRoot : Owners::User;
}

// The value as a warning names it: short, and in printable characters.
std::string shownValue(const std::string& value) {
    constexpr std::size_t kShown = 40;
    return printableName(value.substr(0, kShown)) + (value.size() > kShown ? "..." : "");
}

}  // namespace

std::string settingName(const SettingKey& setting) {
    return std::string(setting.group) + '/' + setting.key;
}

SettingsLocation userSettingsLocation() {
    return {settingsFolder() + "Treewarden.ini", false};
}

SettingsStore::SettingsStore() : SettingsStore(userSettingsLocation()) {}

SettingsStore::SettingsStore(SettingsLocation location) : location_(std::move(location)) {
    // Whoever may write in the folder could put a settings file of their own in it, with
    // their mail server and recipients.
    const Owners owners = ownersOf(location_);
    if (const OwnFolder folder = openOwnFolder(folderName(), kRole, owners);
        !folder.refusal.empty()) {
        problem_ = folder.refusal;
        return;
    }
    SettingsFileText text = readSettingsFile(location_.fileName, owners);
    problem_ = std::move(text.problem);
    ini_ = std::move(text.bytes);
}

std::optional<std::string> SettingsStore::stored(const SettingKey& setting) const {
    const std::string name = settingName(setting);
    std::optional<IniValue> value = findIniValue(ini_, name);
    if (!value) {
        return std::nullopt;
    }
    if (std::optional<std::string> whole = handWritten(*value, setting)) {
        return whole;
    }
    switch (value->kind) {
        case IniValue::Kind::Text:
            return std::move(value->text);
        case IniValue::Kind::List:
            break;  // as QSettings reads a list as a string: empty
        case IniValue::Kind::NotText:
            if (told_.insert(name).second) {
                reportProblem("the setting " + name + " in " + printableName(location_.fileName) +
                              " holds a value that is not text (" + shownValue(value->text) +
                              "), which Treewarden does not read: it counts as empty until it "
                              "is set anew");
            }
            break;
    }
    return std::string();
}

std::string SettingsStore::read(const SettingKey& setting) const {
    if (!problem_.empty()) {
        return setting.fallback;
    }
    if (const Change* change = pending(settingName(setting))) {
        return change->second.value_or(setting.fallback);
    }
    return stored(setting).value_or(setting.fallback);
}

bool SettingsStore::contains(const SettingKey& setting) const {
    if (!problem_.empty()) {
        return false;
    }
    const std::string name = settingName(setting);
    if (const Change* change = pending(name)) {
        return change->second.has_value();
    }
    return findIniValue(ini_, name).has_value();
}

void SettingsStore::write(const SettingKey& setting, std::string_view value) {
    change(settingName(setting), std::string(value));
}

void SettingsStore::remove(const SettingKey& setting) {
    change(settingName(setting), std::nullopt);
}

const SettingsStore::Change* SettingsStore::pending(const std::string& name) const {
    const auto found = std::find_if(changes_.begin(), changes_.end(),
                                    [&](const Change& change) { return change.first == name; });
    return found == changes_.end() ? nullptr : &*found;
}

void SettingsStore::change(std::string name, std::optional<std::string> value) {
    if (!problem_.empty()) {
        return;
    }
    std::erase_if(changes_, [&](const Change& change) { return change.first == name; });
    changes_.emplace_back(std::move(name), std::move(value));
}

std::string SettingsStore::folderName() const {
    const std::size_t slash = location_.fileName.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : location_.fileName.substr(0, slash);
}

std::optional<std::string> SettingsStore::changed(std::string_view ini) const {
    std::string next(ini);
    if (changes_.empty()) {
        return next;
    }
    // Values written by hand go back quoted, so that what reads the file as the INI format
    // does (an earlier version) reads them as meant too.
    for (const SettingKey* setting : setting::kAll) {
        const std::string name = settingName(*setting);
        if (const std::optional<IniValue> value = findIniValue(next, name)) {
            if (const std::optional<std::string> whole = handWritten(*value, *setting)) {
                next = withIniValue(next, name, *whole, TrailingComment::Drop);
            }
        }
    }
    // Lines rewritten before lines added, which then go after what the rewrites mended.
    for (const bool adding : {false, true}) {
        for (const auto& [name, value] : changes_) {
            if (findIniValue(next, name).has_value() == adding) {
                continue;
            }
            next = value ? withIniValue(next, name, *value) : withoutIniKey(next, name);
        }
    }
    // A line that never ends (a quote left open) would take in a line put after it: such a
    // change does not take, and the file is left as it is.
    for (const auto& [name, value] : changes_) {
        const std::optional<IniValue> found = findIniValue(next, name);
        const bool holds =
            value ? found && found->kind == IniValue::Kind::Text && found->text == *value : !found;
        if (!holds) {
            return std::nullopt;
        }
    }
    return next;
}

bool SettingsStore::save() {
    if (!problem_.empty()) {
        return false;
    }
    // Made here, before anything would make it as the umask allows.
    const std::string folderPath = folderName();
    if (!makePrivateFolder(folderPath, location_.service ? 0755 : 0700).ok()) {
        return false;
    }
    const OwnFolder folder = openOwnFolder(folderPath, kRole);
    // One save at a time, each over the file as the last one left it: what another program
    // changed in it since this store read it stays, but for the keys changed here.
    if (!folder.usable() ||
        retryOnInterrupt([&] { return ::flock(folder.folder.get(), LOCK_EX); }) != 0) {
        return false;
    }
    const SettingsFileText now = readSettingsFile(location_.fileName, ownersOf(location_));
    if (!now.problem.empty()) {
        return false;
    }
    const std::optional<std::string> next = changed(now.bytes);
    if (!next) {
        return false;
    }
    const std::string name = location_.fileName.substr(location_.fileName.rfind('/') + 1);
    const mode_t mode = wantedMode(location_, modeOf(folder, name));
    if (*next == now.bytes) {
        if (!giveMode(folder, name, mode)) {
            return false;
        }
    } else {
        removeStaleTemporaries(location_.fileName);
        AtomicFileWriter file(location_.fileName, mode);
        file.write(*next);
        if (!file.commit().ok()) {
            return false;
        }
    }
    ini_ = *next;
    changes_.clear();
    return true;
}

}  // namespace tw
