#include "settings/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <optional>

#include "platform/own_folder.h"
#include "settings/settings_file.h"

namespace tw {
namespace {

QString pathOf(const SettingKey& setting) {
    return QString::fromLatin1(setting.group) + u'/' + QString::fromLatin1(setting.key);
}

// The settings a trailing comment may follow, as in "TimeSetHrs=2 ; hours": numbers, flags
// and choices. Every other setting is text, in which ";" and "," are ordinary characters.
QSet<QString> wordSettings() {
    return {pathOf(setting::TimeSetHrs), pathOf(setting::TimeSetMins), pathOf(setting::SendEmail),
            pathOf(setting::MailSecurity)};
}

// As the store's problems begin: with a capital.
constexpr const char* kRole = "The settings folder";

// The mode of the file `name` in `folder`, or nothing when it is missing or not a regular
// file, which is left alone.
std::optional<mode_t> modeOf(const OwnFolder& folder, const QByteArray& name) {
    struct stat info {};
    if (::fstatat(folder.folder.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return info.st_mode & 07777;
}

// Gives the file `fileName` the mode `wanted`, through `folder`, the folder just checked; a
// missing file or anything but a regular file is left alone. False when the mode could not
// be changed.
bool giveMode(const OwnFolder& folder, const QString& fileName, mode_t wanted) {
    const QByteArray name = QFile::encodeName(QFileInfo(fileName).fileName());
    const FileDescriptor file(retryOnInterrupt([&] {
        return ::openat(folder.folder.get(), name.constData(),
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

}  // namespace

SettingsLocation userSettingsLocation() {
    return {QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                QStringLiteral("/Treewarden/Treewarden.ini"),
            false};
}

SettingsStore::SettingsStore() : SettingsStore(userSettingsLocation()) {}

SettingsStore::SettingsStore(SettingsLocation location) : location_(std::move(location)) {
    // Whoever may write in the folder could put a settings file of their own in it, with
    // their mail server and recipients.
    const Owners owners = location_.service ? Owners::UserOrRoot : Owners::User;
    if (const OwnFolder folder = openOwnFolder(folderName(), kRole, owners);
        !folder.refusal.empty()) {
        problem_ = QString::fromStdString(folder.refusal);
        return;
    }
    const SettingsFileText text = readSettingsFile(location_.fileName, owners);
    problem_ = text.problem;
    if (problem_.isEmpty()) {
        // The file's own name, as QSettings' user scope would find it, without its fallbacks
        // to system-wide files, which the programs never write.
        settings_.emplace(location_.fileName, QSettings::IniFormat);
        handWritten_ = handWrittenValues(text.bytes, wordSettings());
    }
}

QString SettingsStore::read(const SettingKey& setting) const {
    QString fallback = QString::fromUtf8(setting.fallback);
    if (!settings_) {
        return fallback;
    }
    const QString path = pathOf(setting);
    if (const auto meant = handWritten_.constFind(path); meant != handWritten_.constEnd()) {
        return *meant;
    }
    return settings_->value(path, fallback).toString();
}

void SettingsStore::keepHandWritten() {
    for (auto value = handWritten_.constBegin(); value != handWritten_.constEnd(); ++value) {
        settings_->setValue(value.key(), value.value());
    }
    handWritten_.clear();
}

bool SettingsStore::contains(const SettingKey& setting) const {
    const QString path = pathOf(setting);
    return settings_ && (handWritten_.contains(path) || settings_->contains(path));
}

void SettingsStore::write(const SettingKey& setting, const QString& value) {
    if (settings_) {
        keepHandWritten();
        settings_->setValue(pathOf(setting), value);
    }
}

void SettingsStore::remove(const SettingKey& setting) {
    if (settings_) {
        keepHandWritten();
        settings_->remove(pathOf(setting));
    }
}

std::string SettingsStore::folderName() const {
    return QFile::encodeName(QFileInfo(location_.fileName).path()).toStdString();
}

bool SettingsStore::save() {
    if (!settings_) {
        return false;
    }
    // Made here, before QSettings would make it as the umask allows.
    if (!makePrivateFolder(folderName(), location_.service ? 0755 : 0700).ok()) {
        return false;
    }
    const OwnFolder folder = openOwnFolder(folderName(), kRole);
    if (!folder.usable()) {
        return false;
    }
    const mode_t wanted = wantedMode(
        location_, modeOf(folder, QFile::encodeName(QFileInfo(location_.fileName).fileName())));
    // QSettings writes a new file and renames it over the old one, giving it the old one's
    // mode: a file open to others is restricted before, and a new one after.
    if (!giveMode(folder, location_.fileName, wanted)) {
        return false;
    }
    settings_->sync();
    return giveMode(folder, location_.fileName, wanted) &&
           settings_->status() == QSettings::NoError;
}

}  // namespace tw
