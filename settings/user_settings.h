#pragma once

#include <string>

#include "monitor/monitor_inputs.h"
#include "settings/settings_store.h"

namespace tw {

// The settings of the group "UserSettings" as the settings window shows them, and beside
// them those of the group "Reporting": the precise report and every file. Paths are the file
// system's bytes.
struct UserSettings {
    std::string StartDir;  // the monitored directory
    std::string SkipDir;   // the sub-directories to skip, separated by ";"
    int TimeSetHrs = 0;    // 0 to 23
    int TimeSetMins = 0;   // 0 to 59
    bool SendEmail = false;
    std::string ToList;      // the mail recipients, separated by ";"
    bool Precise = false;    // Reporting/Precise: each change once, by path
    bool EveryFile = false;  // Reporting/EveryFile: hidden names and names without a dot too
    int VerifyDays = 0;      // Reporting/VerifyDays: 0 (never) to kMostVerifyDays; config sets it
};

inline constexpr int kMostVerifyDays = 3650;

// Reads them by the load rules: directories trimmed of blanks, recipients as stored, mail on
// unless the value is empty or "N", the precise report and every file only for "Y". A stored hour
// or minute that is empty or "0" is 0; what is not a whole number in range must not stop the
// start-up, so fractions round to the nearest whole number, values out of range are clamped, and
// anything else gives 0.
UserSettings loadUserSettings(const SettingsStore& store);

// Stores them by the save rules: directories as typed, hours and minutes in decimal, "Y" or
// "N" (mail, the precise report and every file), recipients trimmed of blanks.
// Reporting/VerifyDays, which the window shows no control for, stays as it is. Call
// SettingsStore::save() to write the file.
void saveUserSettings(SettingsStore& store, const UserSettings& shown);

// What a start of monitoring takes from these settings: the directory as it stands and
// trimmed, the skip text, the period in seconds, the mail switch and the recipients as they
// stand, the report mode and which files are tracked. The name filter is ".".
MonitorInputs monitorInputs(const UserSettings& settings);

}  // namespace tw
