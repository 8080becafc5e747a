/*
 * Merges the command line over the saved settings into the values one run uses. A copy of the
 * saved inputs is the starting point, options that were given replace their fields, and the start
 * checks then judge the merged result, not the options alone. The data folder is settled last, so
 * a failed start check is reported ahead of a bad data folder.
 */
#include "cli/run_settings.h"

#include <vector>

#include "monitor/start_checks.h"
#include "platform/diagnostics.h"
#include "platform/text.h"

namespace tw::cli {
namespace {

// The period plays no part in a check; the window's checks still want one above zero.
constexpr std::chrono::seconds kAnyPeriod{60};

std::variant<std::string, SettingsProblem> dataFolderOf(const CommandLine& line,
                                                        const std::string& defaultDataFolder) {
    if (!line.dataDir) {
        return defaultDataFolder;
    }
    std::string folder = *line.dataDir;
    if (folder.empty()) {
        return SettingsProblem{"--data-dir names no folder"};
    }
    // Gives the trailing "/" that RunSettings promises: "/var/tw" becomes "/var/tw/".
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

}  // namespace

std::string absoluteFolder(std::string_view path, std::string_view workingFolder) {
    std::vector<std::string_view> parts;
    const auto add = [&parts](std::string_view text) {
        for (const std::string_view part : splitAt(text, '/')) {
            if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
        }
    };
    // An absolute path ignores the working folder; otherwise the working folder's parts come
    // first. "/a//b/../c/" gives "/a/b/../c".
    if (!path.starts_with('/')) {
        add(workingFolder);
    }
    add(path);
    std::string joined;
    for (const std::string_view part : parts) {
        joined += '/';
        joined += part;
    }
    // No parts are left for "/" or "/./", which both mean the root.
    return joined.empty() ? "/" : joined;
}

std::variant<RunSettings, SettingsProblem> resolveSettings(const CommandLine& line,
                                                           const MonitorInputs& saved,
                                                           const std::string& defaultDataFolder,
                                                           const std::string& workingFolder) {
    RunSettings run{saved, {}, {}, line.format.value_or(CommandLine::Format::Text), line.journal};
    if (line.dir) {
        const std::string_view typed = trimBlanks(*line.dir);
        // Without this test an empty working folder would turn "data" into "/data", a different
        // tree.
        if (!typed.empty() && !typed.starts_with('/') && workingFolder.empty()) {
            return SettingsProblem{"the current folder cannot be found; give --dir as a full path"};
        }
        // A blank --dir still overrides the saved directory, with an empty text that the start
        // checks then see.
        run.parentPathText = typed.empty() ? std::string() : absoluteFolder(typed, workingFolder);
        run.ParentDir = run.parentPathText;
    }
    run.skipText = line.skip.value_or(saved.skipText);
    run.sendMail = line.mail.value_or(saved.sendMail);
    run.mailPasswordFile = line.mailPasswordFile.value_or(std::string());
    run.precise = line.precise.value_or(saved.precise);
    const bool watching = line.command == CommandLine::Command::Watch;
    run.period = watching ? line.period.value_or(saved.period) : kAnyPeriod;

    if (const auto failed = failedStartCheck(run)) {
        return SettingsProblem{*failed};
    }
    auto folder = dataFolderOf(line, defaultDataFolder);
    if (auto* bad = std::get_if<SettingsProblem>(&folder)) {
        return std::move(*bad);
    }
    run.dataFolder = std::get<std::string>(std::move(folder));
    return run;
}

}  // namespace tw::cli
