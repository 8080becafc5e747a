#include <QFile>

#include "cli/run_settings.h"
#include "settings/settings_store.h"
#include "settings/user_settings.h"

namespace tw::cli {
namespace {

// Paths as the file system takes them, as the window passes them on.
std::string pathBytes(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

}  // namespace

SavedSettings readSavedSettings() {
    const SettingsStore store;
    const UserSettings loaded = loadUserSettings(store);
    SavedSettings saved;
    saved.StartDir = pathBytes(loaded.StartDir);
    saved.SkipDir = pathBytes(loaded.SkipDir);
    saved.period = std::chrono::hours(loaded.TimeSetHrs) + std::chrono::minutes(loaded.TimeSetMins);
    saved.SendEmail = loaded.SendEmail;
    saved.ToList = loaded.ToList.toStdString();
    return saved;
}

}  // namespace tw::cli
