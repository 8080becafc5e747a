#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "cli/arguments.h"
#include "settings/settings_store.h"

namespace tw::cli {

// The system service's folders, as the system units name them (ConfigurationDirectory= and
// StateDirectory= treewarden).
inline constexpr std::string_view kSystemSettingsFile = "/etc/treewarden/treewarden.conf";
inline constexpr std::string_view kSystemDataFolder = "/var/lib/treewarden/";
// The settings file's name in a service's configuration folder.
inline constexpr std::string_view kServiceSettingsName = "treewarden.conf";

// What systemd tells a unit with ConfigurationDirectory= and StateDirectory=: the first
// folder of $CONFIGURATION_DIRECTORY and of $STATE_DIRECTORY (each may name several,
// separated by ":"), empty when not set.
struct ServiceDirectories {
    std::string configuration;
    std::string state;
};
ServiceDirectories serviceDirectories(const char* configurationDirectory,
                                      const char* stateDirectory);

// Where a run keeps its settings and its data files.
struct RunFolders {
    SettingsLocation settings;
    std::string dataFolder;       // ends in "/"
    bool userDataFolder = false;  // the user's own, which takes in what an older version left
};

// Why the folders cannot be used.
struct FoldersProblem {
    std::string message;
};

// The settings file: $CONFIGURATION_DIRECTORY/treewarden.conf, else with --system
// /etc/treewarden/treewarden.conf, else the user's own. The data folder: --data-dir, else
// $STATE_DIRECTORY, else with --system /var/lib/treewarden, else the user's data folder. So
// a unit's own folders win over --system's, and neither goes through $HOME.
std::variant<RunFolders, FoldersProblem> runFolders(const CommandLine& line,
                                                    const ServiceDirectories& service);

// How a message tells where to set a setting: "with treewarden-cli config set" for the
// user's, "with treewarden-cli --system config set" for the system's, else "in FILE".
std::string whereToSet(const SettingsLocation& location);

}  // namespace tw::cli
