#pragma once

#include <QString>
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
using CheckedValue = std::variant<QString, ConfigRefusal>;

// A setting that the command line may read and write, and how it checks a new value as the
// window would.
struct ConfigurableSetting {
    const SettingKey& key;
    bool isPath;  // stored as the file system's bytes, as the window stores paths
    CheckedValue (*check)(const ConfigInput& input);

    std::string name() const;  // "GROUP/NAME"
};

// Every setting of the store, in the order `config list` shows them.
std::span<const ConfigurableSetting> configurableSettings();

// The setting of that GROUP/NAME, or null.
const ConfigurableSetting* findSetting(std::string_view name);

// The stored text as the bytes to print: paths as the file system's bytes.
std::string shownValue(const ConfigurableSetting& setting, const QString& stored);

}  // namespace tw::cli
