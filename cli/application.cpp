#include "cli/application.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <new>
#include <stop_token>
#include <thread>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/config_command.h"
#include "cli/exit_status.h"
#include "cli/output.h"
#include "cli/run_settings.h"
#include "platform/data_file_names.h"
#include "platform/data_folder_lock.h"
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
        tell("out of memory");
    } catch (const std::exception& error) {
        tell(error.what());
    } catch (...) {
        tell("an unknown failure ended the run");
    }
    return ExitStatus::Trouble;
}

std::string workingFolder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();  // a removed folder, say
}

ExitStatus runCommand(const std::vector<std::string>& arguments, std::stop_source& stopSource) {
    const auto parsed = parseArguments(arguments);
    if (const auto* bad = std::get_if<UsageProblem>(&parsed)) {
        tell(bad->message + " (see treewarden-cli --help)");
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

    // Before anything reads the settings: a FIFO in the file's place is refused, not waited on.
    SettingsStore store;
    if (!store.problem().isEmpty()) {
        tell(store.problem().toStdString());
        return ExitStatus::Trouble;
    }
    if (line.command == CommandLine::Command::Config) {
        return runConfig(line.configWords, store, workingFolder());
    }

    const auto resolved =
        resolveSettings(line, monitorInputs(loadUserSettings(store)),
                        line.dataDir ? std::string() : programFolder(), workingFolder());
    if (const auto* bad = std::get_if<SettingsProblem>(&resolved)) {
        tell(bad->message);
        return ExitStatus::Trouble;
    }
    const auto& settings = std::get<RunSettings>(resolved);
    // Only the folder of its own choosing takes in what an older version left beside it.
    const auto lock = takeDataFolder(settings.dataFolder, line.dataDir ? "" : executableFolder(),
                                     dataFileNames(), [](const std::string& said) { tell(said); });
    if (const auto* refused = std::get_if<LockRefusal>(&lock)) {
        tell(refused->describe(settings.dataFolder) +
             (!refused->error.ok() ? "" : "; try again when it has ended"));
        return ExitStatus::Trouble;
    }

    // The command runs beside the event loop, which the keyring needs while a mail is sent.
    ExitStatus status = ExitStatus::Trouble;
    std::thread worker([&] {
        status = guarded([&] {
            return line.command == CommandLine::Command::Check
                       ? runCheck(settings, stopSource.get_token())
                       : runWatch(settings, stopSource.get_token());
        });
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    worker.join();
    return status;
}

}  // namespace

int runApplication(int argc, char* argv[]) {
    returnLargeBlocksWhenFreed();
    std::stop_source stopSource;
    EndSignals endSignals([&stopSource](int) { stopSource.request_stop(); });
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const QCoreApplication application(argc, argv);
    return exitCode(guarded([&] { return runCommand(arguments, stopSource); }));
}

}  // namespace tw::cli
