/*
 * Turns the parsed command line, the saved settings and the chosen folders into the one set of
 * values a run works with, or into a message that says why it cannot start. resolveSettings starts
 * from the saved values, lays the given options over them and hands the result to the start checks
 * last. startProblem then words a failed check, using the settings location to say where the value
 * can be set, and absoluteFolder makes a --dir independent of the working folder.
 */
#include "cli/run_settings.h"

#include <vector>

#include "monitor/start_checks.h"
#include "platform/diagnostics.h"
#include "platform/text.h"
#include "settings/settings_store.h"

namespace tw::cli {
namespace {

// The period plays no part in a check; the window's checks still want one above zero.
constexpr std::chrono::seconds kAnyPeriod{60};

// Builds the pieces that several messages share, then joins them by case. A failed check is worded
// from the resolved run, so the path shown is the one that was tried, not the one typed.
std::string startProblem(StartCheck check, const RunSettings& run) {
    const std::string where = whereToSet(run.settingsLocation);
    const std::string directory = "give --dir DIR, or set " + settingName(setting::StartDir);
    const std::string period =
        settingName(setting::TimeSetHrs) + " and " + settingName(setting::TimeSetMins);
    const std::string notFound = printableName(run.ParentDir) + " cannot be found; ";
    switch (check) {
        case StartCheck::NoDirectory:
            return std::string(startCheckMessage(check)) + ": " + directory + " " + where;
        case StartCheck::NoRecipients:
            return std::string(startCheckMessage(check)) + ": set " + settingName(setting::ToList) +
                   " " + where + ", or give --no-mail";
        case StartCheck::NoPeriod:
            return std::string(startCheckMessage(check)) +
                   ": give --period such as 1h30m, or set " + period + " " + where;
        case StartCheck::InvalidDirectory:
            return invalidDirectoryMessage(run.ParentDir) + "; " + directory + " " + where;
        case StartCheck::DirectoryWithLineBreak:
            return std::string(startCheckMessage(check)) + ": " + printableName(run.ParentDir) +
                   " cannot be named in the snapshot file; rename it, or " + directory + " " +
                   where;
        // Leaves the switch for the message below it, which names both the directory and the
        // period.
        case StartCheck::NoPeriodAndInvalidDirectory:
            break;
    }
    return std::string(startCheckMessage(check)) + ": " + notFound +
           "give --dir DIR and --period such as 1h30m, or set " + settingName(setting::StartDir) +
           ", " + period + " " + where;
}

}  // namespace

std::string invalidDirectoryMessage(std::string_view path) {
    return std::string(startCheckMessage(StartCheck::InvalidDirectory)) + ": " +
           printableName(path) + " cannot be found";
}

std::string absoluteFolder(std::string_view path, std::string_view workingFolder) {
    std::vector<std::string_view> parts;
    // The parts are views into the caller's texts, so nothing is copied until they are joined.
    // Dropping the empty ones removes leading, doubled and trailing slashes: "/a//b/" leaves "a"
    // and "b".
    const auto add = [&parts](std::string_view text) {
        for (const std::string_view part : splitAt(text, '/')) {
            if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
        }
    };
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
                                                           const RunFolders& folders,
                                                           const std::string& workingFolder) {
    // The values follow the order of the base and the fields in RunSettings, so a field added or
    // moved there must be matched here. `verify` is left to its default and set below.
    RunSettings run{saved,
                    folders.dataFolder,
                    folders.settings,
                    {},
                    line.format.value_or(CommandLine::Format::Text),
                    line.journal};
    if (line.dir) {
        const std::string_view typed = trimBlanks(*line.dir);
        // The working folder matters for a relative path alone; a full path or a blank one passes
        // even when that folder is unknown.
        if (!typed.empty() && !typed.starts_with('/') && workingFolder.empty()) {
            return SettingsProblem{"the current folder cannot be found; give --dir as a full path"};
        }
        // A blank --dir stays empty. Through absoluteFolder it would become the working folder,
        // and the run would take a tree nobody named.
        run.parentPathText = typed.empty() ? std::string() : absoluteFolder(typed, workingFolder);
        run.ParentDir = run.parentPathText;
    }
    run.skipText = line.skip.value_or(saved.skipText);
    // The option is tested for being given, not for being true, so a given false overrides a saved
    // true.
    run.sendMail = line.mail.value_or(saved.sendMail);
    run.mailPasswordFile = line.mailPasswordFile.value_or(std::string());
    run.precise = line.precise.value_or(saved.precise);
    run.everyFile = line.everyFile.value_or(saved.everyFile);
    run.verify = line.verify;
    // Tests the resolved value, so a saved precise setting is enough for --verify.
    if (run.verify && !run.precise) {
        return SettingsProblem{
            "--verify reads the files' bytes for the precise report: give --precise as well, or "
            "set Reporting/Precise to Y with treewarden-cli config set"};
    }
    const bool watching = line.command == CommandLine::Command::Watch;
    run.period = watching ? line.period.value_or(saved.period) : kAnyPeriod;

    // Must follow the assignments above, since the checks look at the values the run will use.
    if (const auto failed = failingStartCheck(run)) {
        return SettingsProblem{startProblem(*failed, run)};
    }
    return run;
}

}  // namespace tw::cli
