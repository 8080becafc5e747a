/*
 * Turns the argument list into a CommandLine, or into a UsageProblem for the first mistake found.
 * An option that stands alone wins over everything else; without one, Parser walks the list once
 * and applies each option to the line as it meets it. Whether the options suit the command is
 * checked only at the end, because they may come before the command word.
 */
#include "cli/arguments.h"

#include <string_view>

#include "cli/options.h"

namespace tw::cli {
namespace {

using Parsed = std::variant<CommandLine, UsageProblem>;
using Command = CommandLine::Command;

struct CommandWord {
    std::string_view word;
    Command command;
};
// The messages in word() and finish() spell out these commands by hand, so a new one has to be
// added there too.
constexpr CommandWord kCommandWords[] = {
    {"check", Command::Check},
    {"watch", Command::Watch},
    {"config", Command::Config},
};

UsageProblem problem(std::string message) {
    return UsageProblem{std::move(message)};
}

std::string spelled(std::string_view name) {
    return "--" + std::string(name);
}

// Matches the whole argument, so "--name=x" does not match. A shortName of '\0' means there is
// none. Parser does not use this, so short forms work only for options that stand alone.
bool spells(std::string_view argument, const Option& option) {
    return argument == spelled(option.name) ||
           (option.shortName != '\0' && argument.size() == 2 && argument[0] == '-' &&
            argument[1] == option.shortName);
}

// The first option among `arguments` that stands alone (--help, -h, --version), or null.
const Option* standingAlone(const std::vector<std::string>& arguments) {
    // The arguments form the outer loop, so the earliest one wins: "--version --help" finds
    // --version. Every argument is looked at, even one meant as an option's value or as one of
    // config's words.
    for (const std::string& argument : arguments) {
        for (const Option& option : options()) {
            if (option.form == OptionForm::Alone && spells(argument, option)) {
                return &option;
            }
        }
    }
    return nullptr;
}

// Lets finish() tell a command without any options from one given the wrong option.
bool takesOptions(Command command) {
    for (const Option& option : options()) {
        if (option.commands.has(command)) {
            return true;
        }
    }
    return false;
}

// One pass over the arguments, in order.
class Parser {
  public:
    // Keeps a reference, so the list must outlive the parser.
    explicit Parser(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    Parsed run() {
        // Stops at config, whose remaining words word() has already taken unparsed.
        while (next_ < arguments_.size() && !(command_ && command_->command == Command::Config)) {
            // Moves on before handling the argument, so that option() finds its value, and word()
            // the rest of the list, at next_.
            const std::string_view argument = arguments_[next_++];
            auto bad = argument.starts_with("--") ? option(argument.substr(2)) : word(argument);
            if (bad) {
                return *bad;
            }
        }
        return finish();
    }

  private:
    std::optional<UsageProblem> word(std::string_view argument) {
        // A lone "-" passes as a word, and is then refused as an unexpected argument or unknown
        // command.
        if (argument.starts_with("-") && argument.size() > 1) {
            return problem("unknown option " + std::string(argument));
        }
        if (command_) {
            return problem("unexpected argument \"" + std::string(argument) + "\"");
        }
        for (const CommandWord& command : kCommandWords) {
            if (argument == command.word) {
                command_ = command;
                if (command.command == Command::Config) {
                    const auto rest = arguments_.begin() + static_cast<std::ptrdiff_t>(next_);
                    line_.configWords.assign(rest, arguments_.end());
                }
                return std::nullopt;
            }
        }
        return problem("unknown command \"" + std::string(argument) +
                       "\" (the commands are check, watch and config)");
    }

    // `text` is the argument without its "--".
    std::optional<UsageProblem> option(std::string_view text) {
        // Split at the first '=' only: "--name=a=b" has the value "a=b", and "--name=" an empty
        // one. Without '=' the whole text is the name.
        const std::size_t equals = text.find('=');
        const std::string_view name = text.substr(0, equals);
        const Option* option = findOption(name);
        // Those that stand alone are whole words: "--help=x" asks for no help.
        if (option == nullptr || option->form == OptionForm::Alone) {
            return problem("unknown option " + spelled(name));
        }
        std::string value;
        if (option->form == OptionForm::Switch) {
            if (equals != std::string_view::npos) {
                return problem(spelled(name) + " takes no value");
            }
        } else if (equals != std::string_view::npos) {
            value = text.substr(equals + 1);
        } else if (next_ < arguments_.size()) {
            // Taken whatever it looks like, so in "--name --other" the value is "--other".
            value = arguments_[next_++];
        } else {
            return problem(spelled(name) + " needs a value");
        }
        // Runs before the check for repeats, so a bad value is reported ahead of a second use. The
        // line may by then be partly filled, but a problem discards it.
        if (auto refused = option->effect(line_, value)) {
            return problem(std::move(*refused));
        }
        return given(*option);
    }

    // Once each, and never beside the other of its pair: a second one is a mistake worth
    // naming rather than a silent override.
    std::optional<UsageProblem> given(const Option& option) {
        for (const Option* before : given_) {
            // Compared by address, which relies on findOption giving the same object for the same
            // name each time.
            if (before == &option) {
                return problem(spelled(option.name) + " is given twice");
            }
            // Only the later option's `excludes` is consulted, so both options of a pair must name
            // each other for either order to be refused.
            if (before->name == option.excludes) {
                // Named in the table's order, whichever came first.
                const bool first = &option < before;
                return problem(spelled(first ? option.name : before->name) + " and " +
                               spelled(first ? before->name : option.name) + " exclude each other");
            }
        }
        given_.push_back(&option);
        return std::nullopt;
    }

    Parsed finish() {
        if (!command_) {
            return problem("no command given (check, watch or config)");
        }
        line_.command = command_->command;
        // Goes in the order given, so the first option that does not suit the command is the one
        // reported.
        for (const Option* option : given_) {
            if (option->commands.has(line_.command)) {
                continue;
            }
            if (!takesOptions(line_.command)) {
                return problem(std::string(command_->word) + " takes no options");
            }
            return problem(spelled(option->name) + " is an option of " +
                           commandNames(option->commands) + " only");
        }
        return line_;
    }

    const std::vector<std::string>& arguments_;
    // Index of the first argument not yet taken.
    std::size_t next_ = 0;
    CommandLine line_;
    // Empty until a command word is found; keeps the word as well, for messages.
    std::optional<CommandWord> command_;
    std::vector<const Option*> given_;  // in the order given
};

}  // namespace

Parsed parseArguments(const std::vector<std::string>& arguments) {
    // Nothing else is parsed in this case, so mistakes elsewhere on the line don't get in the way
    // of the help or version text.
    if (const Option* alone = standingAlone(arguments)) {
        CommandLine line;
        alone->effect(line, {});
        return line;
    }
    return Parser(arguments).run();
}

}  // namespace tw::cli
