#pragma once

#include "notify/mail_config.h"
#include "settings/settings_store.h"

namespace tw {

// The mail settings of the group "MailSettings", blanks around them removed; missing keys
// take their defaults (the sender stays empty, which means treewarden@ + host name).
MailConfig loadMailSettings(const SettingsStore& store);

}  // namespace tw
