#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tw::cli {

// What the command line asks for. Options left out are empty: they fall back to the saved
// settings (and the data folder to the program folder).
struct CommandLine {
    enum class Command { Check, Watch, Config, Help, Version };
    // How the changes are printed: the notification lines, or one JSON object per change.
    enum class Format { Text, Json };
    Command command = Command::Help;
    std::optional<std::string> dir;
    std::optional<std::string> skip;
    std::optional<std::string> dataDir;
    std::optional<std::chrono::seconds> period;  // watch only
    std::optional<bool> mail;                    // --mail or --no-mail
    std::optional<std::string> mailPasswordFile;
    std::optional<bool> precise;    // --precise or --by-name
    std::optional<bool> everyFile;  // --every-file or --no-every-file
    bool verify = false;            // --verify: check reads every file's bytes again
    std::optional<Format> format;
    bool journal = false;  // --journal: each change as a structured journal entry too
    bool system = false;   // --system: the system service's settings and data folder
    std::vector<std::string> configWords;  // config: the words after it, as typed
};

// Why the command line cannot be run, in plain words.
struct UsageProblem {
    std::string message;
};

// Reads the arguments after the program name, as the table of options (cli/options.h) says.
// Options may stand before or after the command, as "--dir PATH" or "--dir=PATH"; --help and
// --version win over everything else. Everything after "config" is its words, taken as they
// stand (a value may begin with "-").
std::variant<CommandLine, UsageProblem> parseArguments(const std::vector<std::string>& arguments);

}  // namespace tw::cli
