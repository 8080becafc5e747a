#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"

namespace tw {
struct SettingKey;
}

namespace tw::cli {

// How an option is written on the command line.
enum class OptionForm {
    Switch,  // --name
    Value,   // --name VALUE or --name=VALUE
    Alone,   // --help, --version: the run does only this, wherever the option stands
};

// The commands that take an option.
struct Commands {
    bool check = false;
    bool watch = false;
    bool config = false;

    bool has(CommandLine::Command command) const;
    std::vector<std::string_view> names() const;  // "check", "watch", "config" as taken
};

// What an option does to the command line: nothing to say when it took the value, else why
// the value is refused.
using OptionEffect = std::optional<std::string> (*)(CommandLine& line, std::string_view value);

// One option of treewarden-cli. Parsing, `--help`, and the tests of the manual page and the
// bash completion all read these rows, so a new option is one row and its effect.
struct Option {
    std::string_view name{};  // without "--"
    char shortName = '\0';    // '\0': none
    OptionForm form = OptionForm::Switch;
    Commands commands{};             // none for an option that stands alone
    std::string_view placeholder{};  // a value's name in --help ("PATH")
    std::string_view usageValue{};   // a value as the usage lines show it, when not the placeholder
    std::string_view excludes{};     // the other switch of a pair, such as "no-mail" for "mail"
    std::string_view help{};         // its lines in --help, "\n" between them; none when alone
    // The saved settings it stands in for in one run (the refresh period is two of them).
    std::array<const SettingKey*, 2> settings{};
    OptionEffect effect = nullptr;
};

// Every option, in the order --help shows them.
std::span<const Option> options();

// The option of that name (without "--"), or null.
const Option* findOption(std::string_view name);

// "check", "watch and config", ...: the commands of `commands` in words.
std::string commandNames(const Commands& commands);

}  // namespace tw::cli
