#include "cli/application.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <new>
#include <stop_token>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/config_command.h"
#include "cli/exit_status.h"
#include "cli/run_folders.h"
#include "cli/run_settings.h"
#include "cli/settings_reload.h"
#include "cli/usage_text.h"
#include "platform/data_file_names.h"
#include "platform/data_folder_lock.h"
#include "platform/diagnostics.h"
#include "platform/end_signals.h"
#include "platform/large_blocks.h"
#include "platform/program_folder.h"
#include "settings/settings_store.h"
#include "settings/user_settings.h"

namespace tw::cli {
namespace {

// The one catch ladder: whatever escapes a command ends the run as trouble, with a line.
ExitStatus guarded(const std::function<ExitStatus()>& run) {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        tell(Severity::Error, "out of memory");
    } catch (const std::exception& error) {
        tell(Severity::Error, error.what());
    } catch (...) {
        tell(Severity::Error, "an unknown failure ended the run");
    }
    return ExitStatus::Trouble;
}

std::string workingFolder() {
    // The error_code overload reports a failure here instead of throwing, so the caller gets an
    // empty string and goes on.
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();  // a removed folder, say
}

// The settings of a check or watch: those of `store` as the command line changes them.
std::variant<RunSettings, SettingsProblem> runSettings(const SettingsStore& store,
                                                       const CommandLine& line,
                                                       const RunFolders& where,
                                                       const std::string& workingFolder) {
    if (!store.problem().empty()) {
        return SettingsProblem{store.problem()};
    }
    return resolveSettings(line, monitorInputs(loadUserSettings(store)), where, workingFolder);
}

ExitStatus runCommand(const std::vector<std::string>& arguments, std::stop_source& stopSource,
                      SettingsReload& reload) {
    const auto parsed = parseArguments(arguments);
    if (const auto* bad = std::get_if<UsageProblem>(&parsed)) {
        tell(Severity::Error, bad->message + " (see treewarden-cli --help)");
        return ExitStatus::Trouble;
    }
    const auto& line = std::get<CommandLine>(parsed);
    if (line.command == CommandLine::Command::Help) {
        std::fputs(usageText().c_str(), stdout);
        return ExitStatus::NoChanges;
    }
    if (line.command == CommandLine::Command::Version) {
        std::puts("treewarden-cli " TW_VERSION);
        return ExitStatus::NoChanges;
    }

    const auto folders = runFolders(line, serviceDirectories(std::getenv("CONFIGURATION_DIRECTORY"),
                                                             std::getenv("STATE_DIRECTORY")));
    if (const auto* bad = std::get_if<FoldersProblem>(&folders)) {
        tell(Severity::Error, bad->message);
        return ExitStatus::Trouble;
    }
    const auto& where = std::get<RunFolders>(folders);
    // Before anything reads the settings: a FIFO in the file's place is refused, not waited on.
    SettingsStore store(where.settings);
    if (!store.problem().empty()) {
        tell(Severity::Error, store.problem());
        return ExitStatus::Trouble;
    }
    if (line.command == CommandLine::Command::Config) {
        return runConfig(line.configWords, store, workingFolder());
    }

    const std::string folder = workingFolder();
    const auto resolved = runSettings(store, line, where, folder);
    if (const auto* bad = std::get_if<SettingsProblem>(&resolved)) {
        tell(Severity::Error, bad->message);
        return ExitStatus::Trouble;
    }
    const auto& settings = std::get<RunSettings>(resolved);
    // Only the folder of its own choosing takes in what an older version left beside it.
    const auto lock = takeDataFolder(
        settings.dataFolder, where.userDataFolder ? executableFolder() : "", dataFileNames(),
        [](const std::string& said) { tell(Severity::Warning, said); });
    if (const auto* refused = std::get_if<LockRefusal>(&lock)) {
        tell(Severity::Error,
             refused->describe(settings.dataFolder) +
                 (refused->heldByAnother() ? "; try again when it has ended" : ""));
        return ExitStatus::Trouble;
    }

    if (line.command == CommandLine::Command::Watch) {
        // Read as at the start, options and all; a relative --dir is already absolute.
        reload.takeOver([&line, &where, folder] {
            return runSettings(SettingsStore(where.settings), line, where, folder);
        });
    }
    return line.command == CommandLine::Command::Check
               ? runCheck(settings, stopSource.get_token())
               : runWatch(settings, stopSource.get_token(), {}, &reload);
}

}  // namespace

int runApplication(int argc, char* argv[]) {
    returnLargeBlocksWhenFreed();
    std::stop_source stopSource;
    SettingsReload reload;
    // SIGHUP reads the settings again once watch runs; before, and for check, it ends the run.
    EndSignals endSignals([&stopSource, &reload](int signalNumber) {
        if (signalNumber != SIGHUP || !reload.request()) {
            stopSource.request_stop();
        }
    });
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return exitCode(guarded([&] { return runCommand(arguments, stopSource, reload); }));
}

}  // namespace tw::cli
