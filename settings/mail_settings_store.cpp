#include "settings/mail_settings_store.h"

namespace tw {
namespace {

std::string valueOf(const SettingsStore& store, const SettingKey& key) {
    return store.read(key).trimmed().toStdString();
}

}  // namespace

MailConfig loadMailSettings(const SettingsStore& store) {
    MailConfig config;
    config.server = valueOf(store, setting::MailServer);
    if (config.server.empty()) {
        config.server = std::string(kDefaultMailServer);
    }
    config.from = valueOf(store, setting::MailFrom);
    config.user = valueOf(store, setting::MailUser);
    config.caFile = valueOf(store, setting::MailCAFile);
    return config;
}

}  // namespace tw
