/*
 * Holds the command line's options as one constant table, together with the small functions that
 * carry them out. A row ties a name to the commands that take it, its help text and an effect,
 * which writes the value into a CommandLine or returns the reason for refusing it. The lookups
 * below only read the table. The effects do not check which command is running or whether an
 * excluded switch was given too; the rows merely carry that information for their reader.
 */
#include "cli/options.h"

#include "cli/period_text.h"
#include "settings/settings_store.h"

namespace tw::cli {
namespace {

using Refusal = std::optional<std::string>;
using Command = CommandLine::Command;

// --- effects -------------------------------------------------------------------------------

template <std::optional<std::string> CommandLine::*field>
Refusal text(CommandLine& line, std::string_view value) {
    // The text is copied, so the command line does not depend on the argument's storage. An empty
    // value is stored as an empty string, which differs from an option that was not given.
    line.*field = std::string(value);
    return std::nullopt;
}

// Both switches of a pair share one field: --mail stores true and --no-mail stores false. As the
// field is an optional, a stored false can still be told from no choice at all.
template <std::optional<bool> CommandLine::*field, bool on>
Refusal choice(CommandLine& line, std::string_view /*value*/) {
    line.*field = on;
    return std::nullopt;
}

// Replaces whatever command the line held before, which is how --help and --version take over the
// run.
template <Command command>
Refusal only(CommandLine& line, std::string_view /*value*/) {
    line.command = command;
    return std::nullopt;
}

// "1h30m" is stored as 5400 seconds. "0m" is no PeriodProblem, so a period of 0 passes here and is
// left to the start checks.
Refusal period(CommandLine& line, std::string_view value) {
    auto period = parsePeriodText(value);
    if (auto* bad = std::get_if<PeriodProblem>(&period)) {
        // The parsed result is local and ends with this call, so its message can be moved out
        // instead of copied.
        return std::move(bad->message);
    }
    line.period = std::get<std::chrono::seconds>(period);
    return std::nullopt;
}

Refusal passwordFile(CommandLine& line, std::string_view value) {
    // Refused before the field is touched; the plain text effect would store the empty name.
    if (value.empty()) {
        return "--mail-password-file names no file";
    }
    return text<&CommandLine::mailPasswordFile>(line, value);
}

Refusal format(CommandLine& line, std::string_view value) {
    // The match is exact, so "JSON" is refused. Once this test has passed, whatever is not json
    // must be text, which the choice below relies on.
    if (value != "text" && value != "json") {
        return "--format takes text or json, not \"" + std::string(value) + "\"";
    }
    line.format = value == "json" ? CommandLine::Format::Json : CommandLine::Format::Text;
    return std::nullopt;
}

// For fields that are plain bools: the switch can only turn them on, and giving it twice changes
// nothing.
template <bool CommandLine::*field>
Refusal flag(CommandLine& line, std::string_view /*value*/) {
    line.*field = true;
    return std::nullopt;
}

// --- the table -----------------------------------------------------------------------------

constexpr Commands kCheckAndWatch{.check = true, .watch = true};

// A row leaves out what Option's defaults already say: without `form` it is a Switch, and without
// `settings` it stands in for no saved setting. Switches that contradict each other name one
// another in `excludes`, in both rows, so renaming one means changing its partner too. The effects
// are template instances with the field, and for a switch pair the value, fixed at compile time,
// so they fit a plain function pointer and the table can be constexpr. --system is the one row
// that the config command takes.
constexpr Option kOptions[] = {
    {.name = "dir",
     .form = OptionForm::Value,
     .commands = kCheckAndWatch,
     .placeholder = "PATH",
     .help = "the parent directory of the tree to watch",
     .settings = {&setting::StartDir},
     .effect = text<&CommandLine::dir>},
    {.name = "skip",
     .form = OptionForm::Value,
     .commands = kCheckAndWatch,
     .placeholder = "TEXT",
     .help = "full paths of sub-directories to leave out, separated by \";\"",
     .settings = {&setting::SkipDir},
     .effect = text<&CommandLine::skip>},
    {.name = "data-dir",
     .form = OptionForm::Value,
     .commands = kCheckAndWatch,
     .placeholder = "DIR",
     .help = "the folder of the snapshot and report files, made when missing\n"
             "(default: $XDG_DATA_HOME/Treewarden, ~/.local/share/Treewarden, as\n"
             "for the window)",
     .effect = text<&CommandLine::dataDir>},
    {.name = "period",
     .form = OptionForm::Value,
     .commands = {.watch = true},
     .placeholder = "P",
     .usageValue = "1h30m",
     .help = "watch only: hours and minutes such as 2h, 90m or 1h30m, from 1m to 23h59m",
     .settings = {&setting::TimeSetHrs, &setting::TimeSetMins},
     .effect = period},
    {.name = "mail",
     .commands = kCheckAndWatch,
     .excludes = "no-mail",
     .help = "mail the changes to the saved recipients",
     .settings = {&setting::SendEmail},
     .effect = choice<&CommandLine::mail, true>},
    {.name = "no-mail",
     .commands = kCheckAndWatch,
     .excludes = "mail",
     .help = "do not mail them",
     .settings = {&setting::SendEmail},
     .effect = choice<&CommandLine::mail, false>},
    {.name = "mail-password-file",
     .form = OptionForm::Value,
     .commands = kCheckAndWatch,
     .placeholder = "FILE",
     .help = "the mail login's password is the first line of FILE, which only its\n"
             "owner may read (default: MailSettings/PasswordFile, then systemd's\n"
             "credential treewarden-mail-password, then the desktop keyring)",
     .settings = {&setting::PasswordFile},
     .effect = passwordFile},
    {.name = "precise",
     .commands = kCheckAndWatch,
     .excludes = "by-name",
     .help = "report each change once: edits, permission changes, real moves and\n"
             "copies, by their paths in the tree",
     .settings = {&setting::Precise},
     .effect = choice<&CommandLine::precise, true>},
    {.name = "by-name",
     .commands = kCheckAndWatch,
     .excludes = "precise",
     .help = "report deleted, added, moved and copied files by their names and the\n"
             "names of their folders",
     .settings = {&setting::Precise},
     .effect = choice<&CommandLine::precise, false>},
    {.name = "every-file",
     .commands = kCheckAndWatch,
     .excludes = "no-every-file",
     .help = "track every file, hidden ones and names without a dot too (a snapshot\n"
             "taken of other files is taken anew)",
     .settings = {&setting::EveryFile},
     .effect = choice<&CommandLine::everyFile, true>},
    {.name = "no-every-file",
     .commands = kCheckAndWatch,
     .excludes = "every-file",
     .help = "track only the names with a dot that are not hidden",
     .settings = {&setting::EveryFile},
     .effect = choice<&CommandLine::everyFile, false>},
    {.name = "verify",
     .commands = {.check = true},
     .help = "check only: read every file again for the precise report, and report as\n"
             "Modified any whose bytes changed though its time stamps say it did not\n"
             "(every time stamp put back)",
     .effect = flag<&CommandLine::verify>},
    {.name = "format",
     .form = OptionForm::Value,
     .commands = kCheckAndWatch,
     .placeholder = "F",
     .usageValue = "text|json",
     .help = "text: the notification lines (the default); json: one JSON object\n"
             "per line and per change, with its action, path, from, folder, name,\n"
             "extension, directory and period",
     .effect = format},
    {.name = "journal",
     .commands = kCheckAndWatch,
     .help = "each change also as a structured entry of the systemd journal\n"
             "(TREEWARDEN_ACTION, TREEWARDEN_PATH, ...); a unit whose output is the\n"
             "journal gets the entries in place of the lines",
     .effect = flag<&CommandLine::journal>},
    {.name = "system",
     .commands = {.check = true, .watch = true, .config = true},
     .help = "the system service's settings and data, never through $HOME:\n"
             "/etc/treewarden/treewarden.conf and /var/lib/treewarden (a unit's\n"
             "$CONFIGURATION_DIRECTORY and $STATE_DIRECTORY, and --data-dir, first)",
     .effect = flag<&CommandLine::system>},
    {.name = "help", .shortName = 'h', .form = OptionForm::Alone, .effect = only<Command::Help>},
    {.name = "version", .form = OptionForm::Alone, .effect = only<Command::Version>},
};

}  // namespace

// Help and Version have no flag in Commands, so no option belongs to them. There is no default
// case, which lets a compiler that warns about unhandled enumerators point here when a command is
// added.
bool Commands::has(CommandLine::Command command) const {
    switch (command) {
        case Command::Check:
            return check;
        case Command::Watch:
            return watch;
        case Command::Config:
            return config;
        case Command::Help:
        case Command::Version:
            break;
    }
    return false;
}

std::span<const Option> options() {
    return kOptions;
}

// The whole name has to match; a shortened one finds nothing. The pointer leads into the constant
// table, so it stays valid for the whole run and must not be freed.
const Option* findOption(std::string_view name) {
    for (const Option& option : kOptions) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

// The order is fixed here, check before watch before config, and commandNames takes it over. The
// views refer to string literals, so they outlive the Commands they came from.
std::vector<std::string_view> Commands::names() const {
    std::vector<std::string_view> names;
    for (const auto& [name, taken] :
         {std::pair{"check", check}, std::pair{"watch", watch}, std::pair{"config", config}}) {
        if (taken) {
            names.emplace_back(name);
        }
    }
    return names;
}

std::string commandNames(const Commands& commands) {
    const std::vector<std::string_view> names = commands.names();
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The separator goes before each name but the first. Three names give "check, watch and
        // config": at i = 1 a comma, at i = 2 " and ", since 2 + 1 is the size. A single name
        // stands alone, and no names give an empty text.
        text += i == 0 ? "" : i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

}  // namespace tw::cli
