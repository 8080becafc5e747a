#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "settings/settings_store.h"

namespace tw::cli {

// A value that `config set` refuses, with the reason in the window's words where the window
// has words for it.
struct ConfigRefusal {
    std::string message;
};

// What `config set` is given, and where it checks it against.
struct ConfigInput {
    std::string value;           // as typed, in bytes
    const SettingsStore& store;  // the other settings, as stored now
    std::string workingFolder;   // for a relative path; empty when it cannot be found
};

// The text to store, or why the value is refused.
using CheckedValue = std::variant<std::string, ConfigRefusal>;

// A setting that the command line may read and write, and how it checks a new value as the
// window would.
struct ConfigurableSetting {
    const SettingKey& key;
    CheckedValue (*check)(const ConfigInput& input);

    std::string name() const;  // "GROUP/NAME"
};

// Every setting of the store, in the order `config list` shows them.
std::span<const ConfigurableSetting> configurableSettings();

// The setting of that GROUP/NAME, or null.
const ConfigurableSetting* findSetting(std::string_view name);

}  // namespace tw::cli
