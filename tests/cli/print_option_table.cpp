// Prints the table of options of treewarden-cli for the shell tests of the manual page and
// the bash completion, one option a line, its fields separated by tabs, "-" for none:
//   --dir  -  value  check,watch  PATH  UserSettings/StartDir
// (long name, short name, form, the commands that take it, the value's placeholder, the
// settings it stands in for).
#include <cstdio>
#include <string>

#include "cli/options.h"
#include "settings/settings_store.h"

namespace {

using tw::cli::Option;
using tw::cli::OptionForm;

std::string orNone(const std::string& text) {
    return text.empty() ? "-" : text;
}

std::string formOf(const Option& option) {
    switch (option.form) {
        case OptionForm::Switch:
            return "switch";
        case OptionForm::Value:
            return "value";
        case OptionForm::Alone:
            break;
    }
    return "alone";
}

std::string commandsOf(const Option& option) {
    std::string names;
    for (const std::string_view name : option.commands.names()) {
        names += (names.empty() ? "" : ",") + std::string(name);
    }
    return names;
}

std::string settingsOf(const Option& option) {
    std::string names;
    for (const tw::SettingKey* key : option.settings) {
        if (key != nullptr) {
            names += (names.empty() ? "" : ",") + std::string(key->group) + '/' + key->key;
        }
    }
    return names;
}

}  // namespace

int main() {
    for (const Option& option : tw::cli::options()) {
        const std::string shortName =
            option.shortName == '\0' ? std::string() : std::string{'-', option.shortName};
        std::printf(
            "--%s\t%s\t%s\t%s\t%s\t%s\n", std::string(option.name).c_str(),
            orNone(shortName).c_str(), formOf(option).c_str(), orNone(commandsOf(option)).c_str(),
            orNone(std::string(option.placeholder)).c_str(), orNone(settingsOf(option)).c_str());
    }
    return 0;
}
