/*
 * Picks the settings file and the data folder of a run. serviceDirectories reduces a unit's two
 * folder lists to one folder each, runFolders weighs these against the command line, and
 * whereToSet words the settings location for messages. The two choices are made separately, so
 * settings and data may come from different sources.
 */
#include "cli/run_folders.h"

#include "platform/program_folder.h"
#include "platform/text.h"

namespace tw::cli {
namespace {

std::string firstFolder(const char* folders) {
    if (folders == nullptr) {
        return {};
    }
    const std::string_view text(folders);
    // With no ":" find gives npos and substr takes the whole text; "/a:/b" gives "/a", and ":/b"
    // an empty name that counts as not set.
    return std::string(text.substr(0, text.find(':')));
}

}  // namespace

ServiceDirectories serviceDirectories(const char* configurationDirectory,
                                      const char* stateDirectory) {
    return {firstFolder(configurationDirectory), firstFolder(stateDirectory)};
}

std::variant<RunFolders, FoldersProblem> runFolders(const CommandLine& line,
                                                    const ServiceDirectories& service) {
    RunFolders folders;
    if (!service.configuration.empty()) {
        const std::string file =
            withTrailingSlash(service.configuration) + std::string(kServiceSettingsName);
        folders.settings = {file, true};
    } else if (line.system) {
        folders.settings = {std::string(kSystemSettingsFile), true};
    } else {
        folders.settings = userSettingsLocation();
    }

    if (line.dataDir) {
        // An empty value is refused instead of falling through to the folders below.
        if (line.dataDir->empty()) {
            return FoldersProblem{"--data-dir names no folder"};
        }
        folders.dataFolder = withTrailingSlash(*line.dataDir);
    } else if (!service.state.empty()) {
        folders.dataFolder = withTrailingSlash(service.state);
    } else if (line.system) {
        folders.dataFolder = kSystemDataFolder;
    } else {
        folders.dataFolder = programFolder();
        folders.userDataFolder = true;
    }
    return folders;
}

std::string whereToSet(const SettingsLocation& location) {
    if (!location.service) {
        return "with treewarden-cli config set";
    }
    // --system and a unit's own folder both set `service`, so the file name tells them apart.
    if (location.fileName == kSystemSettingsFile) {
        return "with treewarden-cli --system config set";
    }
    return "in " + location.fileName;
}

}  // namespace tw::cli
