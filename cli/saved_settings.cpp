/*
 * Loads the user settings from the store and converts them into monitor inputs.
 */
#include "cli/run_settings.h"
#include "settings/settings_store.h"
#include "settings/user_settings.h"

namespace tw::cli {

MonitorInputs readSavedSettings() {
    return monitorInputs(loadUserSettings(SettingsStore()));
}

}  // namespace tw::cli
