/*
 * Runs the words after "config" against a settings store. The word count is checked first, then
 * the key, then for "set" the value, and a failure at any of these steps returns before the store
 * is written. Success is NoChanges and failure Trouble; Changes does not occur here, since a
 * stored setting is not a found change.
 */
#include "cli/config_command.h"

#include <variant>

#include "cli/config_settings.h"
#include "cli/output.h"
#include "platform/diagnostics.h"
#include "platform/text.h"

namespace tw::cli {
namespace {

constexpr const char* kUsage =
    "config takes list, get KEY, set KEY VALUE or unset KEY (see treewarden-cli --help)";

bool print(std::FILE* out, const std::string& line) {
    const std::vector<std::string> lines{line};
    if (!writeLines(out, lines)) {
        tell(Severity::Error, "cannot write to standard output");
        return false;
    }
    return true;
}

// Tells the problem itself, so a caller that gets null has just to return Trouble. A key that
// differs in case alone is still refused, but the message gives the right spelling.
const ConfigurableSetting* knownSetting(const std::string& name) {
    if (const ConfigurableSetting* found = findSetting(name)) {
        return found;
    }
    std::string message = "there is no setting \"" + name + "\"";
    for (const ConfigurableSetting& setting : configurableSettings()) {
        if (equalsIgnoringCase(setting.name(), name)) {
            message += "; did you mean " + setting.name() + "?";
            tell(Severity::Error, message);
            return nullptr;
        }
    }
    tell(Severity::Error, message + " (treewarden-cli config list shows them all)");
    return nullptr;
}

ExitStatus saved(SettingsStore& store) {
    if (!store.save()) {
        tell(Severity::Error, "the settings could not be saved to " + store.fileName());
        return ExitStatus::Trouble;
    }
    return ExitStatus::NoChanges;
}

// Stops at the first line that cannot be written, so a closed output gives one error and not one
// per setting.
ExitStatus list(const SettingsStore& store, std::FILE* out) {
    for (const ConfigurableSetting& setting : configurableSettings()) {
        if (!print(out, setting.name() + "=" + store.read(setting.key))) {
            return ExitStatus::Trouble;
        }
    }
    return ExitStatus::NoChanges;
}

}  // namespace

ExitStatus runConfig(const std::vector<std::string>& words, SettingsStore& store,
                     const std::string& workingFolder, std::FILE* out) {
    const std::string action = words.empty() ? std::string() : words[0];
    // The count includes the action: "set KEY VALUE" is 3 words. 0 stands for a missing or unknown
    // action. The test below also makes words[1] and words[2] safe to read further down.
    const std::size_t wanted = action == "list"                       ? 1
                               : action == "get" || action == "unset" ? 2
                               : action == "set"                      ? 3
                                                                      : 0;
    if (wanted == 0 || words.size() != wanted) {
        tell(Severity::Error, kUsage);
        return ExitStatus::Trouble;
    }
    if (action == "list") {
        return list(store, out);
    }
    const ConfigurableSetting* setting = knownSetting(words[1]);
    if (setting == nullptr) {
        return ExitStatus::Trouble;
    }
    if (action == "get") {
        return print(out, store.read(setting->key)) ? ExitStatus::NoChanges : ExitStatus::Trouble;
    }
    if (action == "unset") {
        store.remove(setting->key);
        return saved(store);
    }
    // The checker sees the other settings as stored now, and what it returns may differ from
    // words[2], so the returned text is what gets written.
    const CheckedValue checked = setting->check({words[2], store, workingFolder});
    if (const auto* refusal = std::get_if<ConfigRefusal>(&checked)) {
        tell(Severity::Error, setting->name() + ": " + refusal->message);
        return ExitStatus::Trouble;
    }
    store.write(setting->key, std::get<std::string>(checked));
    return saved(store);
}

}  // namespace tw::cli
