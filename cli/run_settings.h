#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <variant>

#include "cli/arguments.h"

namespace tw::cli {

// The settings the Treewarden window saved, as the window loads them, in bytes.
struct SavedSettings {
    std::string StartDir;  // trimmed of blanks
    std::string SkipDir;   // trimmed of blanks
    std::chrono::seconds period{0};
    bool SendEmail = false;
    std::string ToList;  // as stored
};

// Reads them from the per-user settings store that the window writes.
SavedSettings readSavedSettings();

// What one check or watch runs with: the options, else the saved settings.
struct RunSettings {
    std::string parentPathText;  // the directory as it goes into the snapshot and the report
    std::string ParentDir;       // the same, trimmed of blanks
    std::string skipText;
    std::string dataFolder;  // ends in "/"
    std::chrono::seconds period{0};
    bool sendMail = false;
    std::string recipients;
};

// Why a run cannot start: a message in the window's words, or about the data folder.
struct SettingsProblem {
    std::string message;
};

// Joins the command line with the saved settings and runs the window's start checks (for
// check, whose period plays no part, only those of the directory and the mail). A --dir
// that is relative is taken from `workingFolder` (empty when it cannot be found), so that
// the snapshot never names a tree that depends on where the command happened to run.
std::variant<RunSettings, SettingsProblem> resolveSettings(const CommandLine& line,
                                                           const SavedSettings& saved,
                                                           const std::string& defaultDataFolder,
                                                           const std::string& workingFolder);

// `path` made absolute against `workingFolder`, without "." components, repeated or trailing
// "/": "data/./x/" in /home/me gives /home/me/data/x. ".." stays, since a folder link
// before it decides where it leads.
std::string absoluteFolder(std::string_view path, std::string_view workingFolder);

}  // namespace tw::cli
