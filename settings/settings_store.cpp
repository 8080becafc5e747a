#include "settings/settings_store.h"

#include <QSet>
#include <QStandardPaths>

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

}  // namespace

SettingsStore::SettingsStore()
    : fileName_(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                QStringLiteral("/Treewarden/Treewarden.ini")) {
    const SettingsFileText text = readSettingsFile(fileName_);
    problem_ = text.problem;
    if (problem_.isEmpty()) {
        // The file's own name, as QSettings' user scope would find it, without its fallbacks
        // to system-wide files, which the programs never write.
        settings_.emplace(fileName_, QSettings::IniFormat);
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

bool SettingsStore::save() {
    if (!settings_) {
        return false;
    }
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

}  // namespace tw
