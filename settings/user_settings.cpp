/*
 * Moves the window's settings between three forms: the strings of a SettingsStore, the typed
 * UserSettings, and the MonitorInputs that a start of monitoring takes. Loading turns text it
 * cannot use as a number into 0 instead of failing. Saving only records changes in the store, so
 * the caller still has to save the store itself.
 */
#include "settings/user_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/text.h"

namespace tw {
namespace {

// Parses a floating-point number first, so that a fraction can be rounded: with a maximum of 23, "
// +7.6 " gives 8, "99" gives 23 and "-3" gives 0. The plus sign is stripped because
// std::from_chars does not accept one.
int storedWholeNumber(const std::string& stored, int maximum) {
    std::string_view text = trimWhiteSpace(stored);
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text, so "12x" gives 0 rather than 12. from_chars also reads
    // "inf" and "nan", which the isfinite test turns away.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return 0;
    }
    // Clamped before the cast, since converting a double that int cannot hold is undefined.
    return static_cast<int>(std::clamp(std::round(value), 0.0, static_cast<double>(maximum)));
}

}  // namespace

UserSettings loadUserSettings(const SettingsStore& store) {
    UserSettings loaded;
    loaded.ToList = store.read(setting::ToList);
    const std::string sendEmail = store.read(setting::SendEmail);
    loaded.SendEmail = !sendEmail.empty() && sendEmail != "N";
    loaded.StartDir = trimBlanks(store.read(setting::StartDir));
    loaded.SkipDir = trimBlanks(store.read(setting::SkipDir));
    loaded.TimeSetHrs = storedWholeNumber(store.read(setting::TimeSetHrs), 23);
    loaded.TimeSetMins = storedWholeNumber(store.read(setting::TimeSetMins), 59);
    loaded.Precise = trimWhiteSpace(store.read(setting::Precise)) == "Y";
    loaded.EveryFile = trimWhiteSpace(store.read(setting::EveryFile)) == "Y";
    loaded.VerifyDays = storedWholeNumber(store.read(setting::VerifyDays), kMostVerifyDays);
    return loaded;
}

void saveUserSettings(SettingsStore& store, const UserSettings& shown) {
    store.write(setting::StartDir, shown.StartDir);
    store.write(setting::SkipDir, shown.SkipDir);
    store.write(setting::TimeSetHrs, std::to_string(shown.TimeSetHrs));
    store.write(setting::TimeSetMins, std::to_string(shown.TimeSetMins));
    store.write(setting::SendEmail, shown.SendEmail ? "Y" : "N");
    store.write(setting::ToList, trimBlanks(shown.ToList));
    store.write(setting::Precise, shown.Precise ? "Y" : "N");
    store.write(setting::EveryFile, shown.EveryFile ? "Y" : "N");
}

MonitorInputs monitorInputs(const UserSettings& settings) {
    MonitorInputs inputs;
    inputs.parentPathText = settings.StartDir;
    // Trimmed here too, since settings that did not come through loadUserSettings may still hold
    // blanks.
    inputs.ParentDir = trimBlanks(settings.StartDir);
    inputs.skipText = settings.SkipDir;
    inputs.period =
        std::chrono::hours(settings.TimeSetHrs) + std::chrono::minutes(settings.TimeSetMins);
    inputs.sendMail = settings.SendEmail;
    inputs.recipients = settings.ToList;
    inputs.precise = settings.Precise;
    inputs.everyFile = settings.EveryFile;
    inputs.verifyDays = static_cast<unsigned>(settings.VerifyDays);
    return inputs;
}

}  // namespace tw
