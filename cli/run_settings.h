#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <variant>

#include "cli/arguments.h"
#include "cli/run_folders.h"
#include "monitor/monitor_inputs.h"

namespace tw::cli {

// What one check or watch runs with: the options, else the saved settings, and the data
// folder (it ends in "/").
struct RunSettings : MonitorInputs {
    std::string dataFolder;
    SettingsLocation settingsLocation = userSettingsLocation();  // where the settings came from
    std::string mailPasswordFile;  // --mail-password-file; empty: as the settings say
    CommandLine::Format format = CommandLine::Format::Text;
    bool journal = false;
    bool verify = false;  // --verify
};

// Why a run cannot start: a message in the window's words, then what to give or set.
struct SettingsProblem {
    std::string message;
};

// Joins the command line with the saved settings, read from `folders.settings`, and runs
// the window's start checks (for check, whose period plays no part, only those of the
// directory and the mail). A failed check gives the window's message first and whole, then
// the option to give and the setting to set (and for a directory that is not there, its
// path). A --dir that is relative is taken from `workingFolder` (empty when it cannot be
// found), so that the snapshot never names a tree that depends on where the command happened
// to run.
std::variant<RunSettings, SettingsProblem> resolveSettings(const CommandLine& line,
                                                           const MonitorInputs& saved,
                                                           const RunFolders& folders,
                                                           const std::string& workingFolder);

// "Please enter a valid Parent Directory", with the path that was tried.
std::string invalidDirectoryMessage(std::string_view path);

// `path` made absolute against `workingFolder`, without "." components, repeated or trailing
// "/": "data/./x/" in /home/me gives /home/me/data/x. ".." stays, since a folder link
// before it decides where it leads.
std::string absoluteFolder(std::string_view path, std::string_view workingFolder);

}  // namespace tw::cli
