#include "settings/settings_store.h"

namespace tw {
namespace {

QString pathOf(const SettingKey& setting) {
    return QString::fromLatin1(setting.group) + u'/' + QString::fromLatin1(setting.key);
}

}  // namespace

SettingsStore::SettingsStore()
    : settings_(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Treewarden"),
                QStringLiteral("Treewarden")) {}

QString SettingsStore::read(const SettingKey& setting) const {
    return settings_.value(pathOf(setting), QString::fromUtf8(setting.fallback)).toString();
}

void SettingsStore::write(const SettingKey& setting, const QString& value) {
    settings_.setValue(pathOf(setting), value);
}

void SettingsStore::remove(const SettingKey& setting) {
    settings_.remove(pathOf(setting));
}

bool SettingsStore::save() {
    settings_.sync();
    return settings_.status() == QSettings::NoError;
}

QString SettingsStore::fileName() const {
    return settings_.fileName();
}

}  // namespace tw
