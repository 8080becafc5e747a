/*
 * Builds the help text from the table of options, so an option's name, value and help appear as
 * the table has them. usageText puts the parts in order: a wrapped usage for each of check and
 * watch, the config line, the options that stand alone, the description, one entry per remaining
 * option, and the exit status. usageItems chooses and brackets the options of a command for both
 * usageOf and configUsage.
 */
#include "cli/usage_text.h"

#include <string_view>
#include <vector>

#include "cli/options.h"

namespace tw::cli {
namespace {

using Command = CommandLine::Command;

constexpr std::size_t kUsageWidth = 90;
constexpr std::size_t kHelpColumn = 19;  // where the help of an option begins

// The raw string begins with a line break, which leaves a blank line after the usage lines, and
// ends with one, so the first option entry starts on its own line.
constexpr std::string_view kAbout = R"(
Watches one directory tree for deleted, added, moved and copied files, as the Treewarden
window does, without a desktop.

Commands:
  check   compare the tree with its snapshot once, print the changes, append them to the
          report file, mail them when enabled, and make the tree the new snapshot. The
          first check of a directory only takes the snapshot.
  watch   do the same once per period until SIGTERM or SIGINT (Ctrl-C); SIGHUP reads
          the settings again.
  config  show or change the saved settings, KEY as GROUP/NAME (UserSettings/StartDir,
          MailSettings/MailServer, ...): list shows them all, set refuses what the
          window would refuse, unset returns a setting to its default; with --system,
          those of the system service.

Options (each falls back to the settings the Treewarden window saved):
)";

constexpr std::string_view kExitStatus =
    "\nExit status: 0 nothing changed, 1 changes found, 2 trouble (the reason is on standard "
    "error).\n";

// The second switch of a pair is shown with the first.
bool shownWithAnother(const Option& option) {
    const Option* other = findOption(option.excludes);
    // Compares positions in the table: of two options that exclude each other, the later one is
    // left out. This needs findOption to point into the same table that options() walks.
    return other != nullptr && other < &option;
}

// "[--dir PATH]", "[--mail | --no-mail]", ... for the options `command` takes.
std::vector<std::string> usageItems(Command command) {
    std::vector<std::string> items;
    for (const Option& option : options()) {
        if (!option.commands.has(command) || shownWithAnother(option)) {
            continue;
        }
        std::string item = "[--" + std::string(option.name);
        if (option.form == OptionForm::Value) {
            item += ' ';
            // The usage line prefers `usageValue` and falls back to the placeholder; the option's
            // entry further down uses the placeholder.
            item += option.usageValue.empty() ? option.placeholder : option.usageValue;
        }
        if (!option.excludes.empty()) {
            item += " | --" + std::string(option.excludes);
        }
        items.push_back(item + ']');
    }
    return items;
}

// The usage of one command, its options wrapped under each other, then `words`.
std::string usageOf(std::string_view name, Command command) {
    // The length of this start is also the indent of the wrapped lines: for "check" it is 23
    // characters.
    const std::string start = "  treewarden-cli " + std::string(name) + ' ';
    std::vector<std::string> items = usageItems(command);
    std::string text;
    std::string line = start;
    for (const std::string& item : items) {
        // The added 1 is the space before the item. At 70 characters an item of 19 still fits,
        // giving 90, and one of 20 wraps. The first test keeps an item too wide for any line from
        // leaving a line with no item before it.
        if (line.size() > start.size() && line.size() + 1 + item.size() > kUsageWidth) {
            text += line + '\n';
            line = std::string(start.size(), ' ');
        } else if (line.size() > start.size()) {
            line += ' ';
        }
        line += item;
    }
    // The loop writes a line out when the next one begins, so the last is still pending here.
    return text + line + '\n';
}

// What follows config are its words, so its options stand before it.
std::string configUsage() {
    std::string text = "  treewarden-cli ";
    for (const std::string& item : usageItems(Command::Config)) {
        text += item + ' ';
    }
    return text + "config list | get KEY | set KEY VALUE | unset KEY\n";
}

std::string standingAloneUsage() {
    std::string text = "  treewarden-cli";
    // The first option follows a plain space, the later ones a bar.
    std::string_view between = " ";
    for (const Option& option : options()) {
        if (option.form == OptionForm::Alone) {
            text += std::string(between) + "--" + std::string(option.name);
            between = " | ";
        }
    }
    return text + '\n';
}

// One option's entry: its name and value, then its help from the help column on.
std::string entryOf(const Option& option) {
    std::string label = "  --" + std::string(option.name);
    if (option.form == OptionForm::Value) {
        label += ' ' + std::string(option.placeholder);
    }
    // At least two spaces part the label from its help. "  --dir PATH" has 12 characters and gets
    // 7 spaces; a label of 18 or more puts the help on the next line, at the same column.
    label += label.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - label.size(), ' ')
                                             : '\n' + std::string(kHelpColumn, ' ');
    std::string text = label;
    for (const char c : option.help) {
        text += c;
        // Help of several lines is indented after each break, so a help text should not end with
        // one: that would leave a line of spaces.
        if (c == '\n') {
            text += std::string(kHelpColumn, ' ');
        }
    }
    return text + '\n';
}

}  // namespace

std::string usageText() {
    std::string text = "Usage:\n";
    text += usageOf("check", Command::Check);
    text += usageOf("watch", Command::Watch);
    text += configUsage();
    text += standingAloneUsage();
    text += kAbout;
    for (const Option& option : options()) {
        // Options that stand alone are named in the usage above and get no entry here.
        if (option.form != OptionForm::Alone) {
            text += entryOf(option);
        }
    }
    return text + std::string(kExitStatus);
}

}  // namespace tw::cli
