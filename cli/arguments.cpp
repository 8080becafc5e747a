/*
 * Reads the command line from left to right into a CommandLine, or stops at the first mistake and
 * returns it as a UsageProblem. A first pass looks only for help and version. The second sorts
 * each argument into command word, --journal, paired switch or option with a value. Rules that tie
 * an option to a command wait until the loop has ended, because options may come before the
 * command. An option not given stays an empty optional, which is how duplicates are noticed and
 * how later code can tell "not given" from an empty or false value.
 */
#include "cli/arguments.h"

#include <string_view>

#include "cli/period_text.h"

namespace tw::cli {
namespace {

using Parsed = std::variant<CommandLine, UsageProblem>;

// The other fields keep their defaults; whatever else stood on the command line is dropped.
CommandLine only(CommandLine::Command command) {
    CommandLine line;
    line.command = command;
    return line;
}

UsageProblem problem(std::string message) {
    return UsageProblem{std::move(message)};
}

// Sets an option once; a second time is a mistake worth naming rather than a silent override.
template <typename Value>
std::optional<UsageProblem> setOnce(std::optional<Value>& option, Value value,
                                    std::string_view name) {
    if (option) {
        return problem("--" + std::string(name) + " is given twice");
    }
    option = std::move(value);
    return std::nullopt;
}

// Expects a name that takesValue accepts: whatever matches none of the branches is read as a
// period. A new option with a value therefore needs a branch here as well as its name there.
std::optional<UsageProblem> setValue(CommandLine& line, std::string_view name, std::string value) {
    if (name == "dir") {
        return setOnce(line.dir, std::move(value), name);
    }
    if (name == "skip") {
        return setOnce(line.skip, std::move(value), name);
    }
    if (name == "data-dir") {
        return setOnce(line.dataDir, std::move(value), name);
    }
    if (name == "format") {
        // The word is checked before the duplicate test, so a second --format with a bad word is
        // reported as a bad word.
        if (value != "text" && value != "json") {
            return problem("--format takes text or json, not \"" + value + "\"");
        }
        return setOnce(line.format,
                       value == "json" ? CommandLine::Format::Json : CommandLine::Format::Text,
                       name);
    }
    if (name == "mail-password-file") {
        // An empty file name is refused here, while --dir, --skip and --data-dir take an empty
        // value as given: "--skip=" sets an empty text, which differs from leaving the option out.
        if (value.empty()) {
            return problem("--mail-password-file names no file");
        }
        return setOnce(line.mailPasswordFile, std::move(value), name);
    }
    auto period = parsePeriodText(value);
    if (auto* bad = std::get_if<PeriodProblem>(&period)) {
        return problem(std::move(bad->message));
    }
    return setOnce(line.period, std::get<std::chrono::seconds>(period), name);
}

// An option given as one of two words, such as --mail and --no-mail.
struct Switch {
    // A pointer to member lets one table and one setter serve each pair; the parser applies it to
    // its own CommandLine.
    std::optional<bool> CommandLine::*option;
    std::string_view on;
    std::string_view off;
};
// The first word of a pair stores true and the second false, so --by-name is kept as precise =
// false.
constexpr Switch kSwitches[] = {
    {&CommandLine::mail, "mail", "no-mail"},
    {&CommandLine::precise, "precise", "by-name"},
};

// The result points into the static table, so it stays valid; null means that the name is no
// switch.
const Switch* switchNamed(std::string_view name) {
    for (const Switch& choice : kSwitches) {
        if (name == choice.on || name == choice.off) {
            return &choice;
        }
    }
    return nullptr;
}

// Tells a contradiction from a repetition: after --mail the option holds true, so --no-mail
// (wanted false) gives "exclude each other" and a second --mail gives "is given twice".
std::optional<UsageProblem> setSwitch(std::optional<bool>& option, const Switch& choice,
                                      bool wanted) {
    if (option && *option != wanted) {
        return problem("--" + std::string(choice.on) + " and --" + std::string(choice.off) +
                       " exclude each other");
    }
    if (option) {
        return problem("--" + std::string(wanted ? choice.on : choice.off) + " is given twice");
    }
    option = wanted;
    return std::nullopt;
}

// Guards setValue, so the two must name the same options. A name missing here is refused as
// unknown before its value is looked at.
bool takesValue(std::string_view name) {
    return name == "dir" || name == "skip" || name == "data-dir" || name == "period" ||
           name == "mail-password-file" || name == "format";
}

}  // namespace

Parsed parseArguments(const std::vector<std::string>& arguments) {
    // This pass knows nothing of option values or config words, so "check --dir --help" and
    // "config set KEY --help" both print the help. If both words are present, the earlier one
    // wins. The match is exact: "--help=x" falls through and ends as an unknown option.
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            return only(CommandLine::Command::Help);
        }
        if (argument == "--version") {
            return only(CommandLine::Command::Version);
        }
    }

    CommandLine line;
    std::optional<CommandLine::Command> command;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (!argument.starts_with("--")) {
            // A lone "-" has size 1, passes this test and is then refused as an unknown command or
            // an unexpected argument.
            if (argument.starts_with("-") && argument.size() > 1) {
                return problem("unknown option " + std::string(argument));
            }
            if (command) {
                return problem("unexpected argument \"" + std::string(argument) + "\"");
            }
            if (argument == "config") {
                command = CommandLine::Command::Config;
                // Copies from the word after "config": for "config get KEY", i is 0 and the words
                // are "get" and "KEY". The loop must end here, or a value such as "--mail" would
                // be parsed as an option.
                line.configWords.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                        arguments.end());
                break;
            }
            if (argument == "check") {
                command = CommandLine::Command::Check;
            } else if (argument == "watch") {
                command = CommandLine::Command::Watch;
            } else {
                return problem("unknown command \"" + std::string(argument) +
                               "\" (the commands are check, watch and config)");
            }
            continue;
        }
        const std::string_view option = argument.substr(2);
        const std::size_t equals = option.find('=');
        // For "--dir=/a=b" the first "=" is at 3, so the name is "dir" and the value later becomes
        // "/a=b". Without "=", equals is npos and substr takes the whole option as the name.
        const std::string_view name = option.substr(0, equals);
        // The journal flag is a plain bool with no opposite word, so it fits neither the switch
        // table nor setOnce and makes the same checks itself.
        if (name == "journal") {
            if (equals != std::string_view::npos) {
                return problem("--journal takes no value");
            }
            if (line.journal) {
                return problem("--journal is given twice");
            }
            line.journal = true;
            continue;
        }
        if (const auto* choice = switchNamed(name)) {
            if (equals != std::string_view::npos) {
                return problem("--" + std::string(name) + " takes no value");
            }
            if (auto bad = setSwitch(line.*(choice->option), *choice, name == choice->on)) {
                return *bad;
            }
            continue;
        }
        if (!takesValue(name)) {
            return problem("unknown option --" + std::string(name));
        }
        std::string value;
        if (equals != std::string_view::npos) {
            value = option.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken whatever it looks like, so "--dir --mail" sets dir to
            // "--mail". Advancing i keeps the loop from reading the value again as an argument.
            value = arguments[++i];
        } else {
            return problem("--" + std::string(name) + " needs a value");
        }
        if (auto bad = setValue(line, name, std::move(value))) {
            return *bad;
        }
    }

    // An empty command line ends here too, as do options without a command.
    if (!command) {
        return problem("no command given (check, watch or config)");
    }
    line.command = *command;
    // These tests ask whether an optional holds a value, not what it is, so "--no-mail config" is
    // refused although mail is false. Options after "config" never reach this point as options;
    // they are among its words. A new option has to be added to this list.
    if (line.command == CommandLine::Command::Config &&
        (line.dir || line.skip || line.dataDir || line.period || line.mail ||
         line.mailPasswordFile || line.precise || line.format || line.journal)) {
        return problem("config takes no options");
    }
    if (line.command == CommandLine::Command::Check && line.period) {
        return problem("--period is an option of watch only");
    }
    return line;
}

// The text ends with its own newline, which the caller relies on, since fputs adds none.
std::string usageText() {
    return R"(Usage:
  treewarden-cli check [--dir PATH] [--skip TEXT] [--data-dir DIR] [--mail | --no-mail]
                       [--mail-password-file FILE] [--precise | --by-name]
                       [--format text|json] [--journal]
  treewarden-cli watch [--dir PATH] [--skip TEXT] [--data-dir DIR] [--period 1h30m]
                       [--mail | --no-mail] [--mail-password-file FILE]
                       [--precise | --by-name] [--format text|json] [--journal]
  treewarden-cli config list | get KEY | set KEY VALUE | unset KEY
  treewarden-cli --help | --version

Watches one directory tree for deleted, added, moved and copied files, as the Treewarden
window does, without a desktop.

Commands:
  check   compare the tree with its snapshot once, print the changes, append them to the
          report file, mail them when enabled, and make the tree the new snapshot. The
          first check of a directory only takes the snapshot.
  watch   do the same once per period until SIGTERM or SIGINT (Ctrl-C).
  config  show or change the saved settings, KEY as GROUP/NAME (UserSettings/StartDir,
          MailSettings/MailServer, ...): list shows them all, set refuses what the
          window would refuse, unset returns a setting to its default.

Options (each falls back to the settings the Treewarden window saved):
  --dir PATH       the parent directory of the tree to watch
  --skip TEXT      full paths of sub-directories to leave out, separated by ";"
  --data-dir DIR   the folder of the snapshot and report files, made when missing
                   (default: $XDG_DATA_HOME/Treewarden, ~/.local/share/Treewarden, as
                   for the window)
  --period P       watch only: hours and minutes such as 2h, 90m or 1h30m, from 1m to 23h59m
  --mail           mail the changes to the saved recipients
  --no-mail        do not mail them
  --mail-password-file FILE
                   the mail login's password is the first line of FILE, which only its
                   owner may read (default: MailSettings/PasswordFile, then systemd's
                   credential treewarden-mail-password, then the desktop keyring)
  --precise        report each change once: edits, permission changes, real moves and
                   copies, by their paths in the tree
  --by-name        report deleted, added, moved and copied files by their names and the
                   names of their folders
  --format F       text: the notification lines (the default); json: one JSON object
                   per line and per change, with its action, path, from, folder, name,
                   extension, directory and period
  --journal        each change also as a structured entry of the systemd journal
                   (TREEWARDEN_ACTION, TREEWARDEN_PATH, ...); a unit whose output is the
                   journal gets the entries in place of the lines

Exit status: 0 nothing changed, 1 changes found, 2 trouble (the reason is on standard error).
)";
}

}  // namespace tw::cli
