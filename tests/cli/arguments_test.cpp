/*
 * Checks the path from a command line to the settings of a run, one stage at a time. First come
 * parsing into a CommandLine or a UsageProblem and the consistency of the option table. Then
 * parsed lines are joined with saved MonitorInputs by resolveSettings, against real folders in a
 * temporary tree. Last, runFolders and serviceDirectories are checked for which settings file and
 * data folder a run uses. Messages to the user are mostly compared word for word, so a change of
 * wording has to be made here as well.
 */
#include "cli/arguments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/config_settings.h"
#include "cli/options.h"
#include "cli/run_folders.h"
#include "cli/run_settings.h"
#include "cli/usage_text.h"
#include "platform/program_folder.h"
#include "support/temp_dir.h"

namespace tw::cli {
namespace {

using Command = CommandLine::Command;
using std::chrono::minutes;

// Copies the literals into the vector of strings that parseArguments takes, and hands back its
// result undecided between a command line and a problem.
std::variant<CommandLine, UsageProblem> parse(std::initializer_list<const char*> arguments) {
    return parseArguments(std::vector<std::string>(arguments.begin(), arguments.end()));
}

// For lines that are expected to parse. A problem is recorded with ADD_FAILURE rather than an
// ASSERT macro, because those return without a value and so fit only void functions; the test then
// goes on with a default CommandLine.
CommandLine parsed(std::initializer_list<const char*> arguments) {
    auto result = parse(arguments);
    if (auto* bad = std::get_if<UsageProblem>(&result)) {
        ADD_FAILURE() << bad->message;
        return {};
    }
    return std::get<CommandLine>(result);
}

TEST(CliArguments, TakeEveryOptionInBothSpellingsAndAnyPlace) {
    // Options stand before and after the command, with their values both as the next word and
    // after "=". The ";" in the skip text is not split here.
    const CommandLine line = parsed({"--dir", "/data", "check", "--skip=/data/tmp;/data/x",
                                     "--data-dir", "/var/tw", "--no-mail", "--precise"});
    EXPECT_EQ(line.command, Command::Check);
    EXPECT_EQ(line.dir, "/data");
    EXPECT_EQ(line.skip, "/data/tmp;/data/x");
    EXPECT_EQ(line.dataDir, "/var/tw");
    EXPECT_EQ(line.mail, false);
    EXPECT_EQ(line.precise, true);
    EXPECT_FALSE(line.period);

    // The opposite switches of the first line, --mail and --by-name, and a period that combines
    // both units: 1h30m is 60 + 30 = 90 minutes.
    const CommandLine watch =
        parsed({"watch", "--by-name", "--period=1h30m", "--mail", "--dir=-odd name"});
    EXPECT_EQ(watch.command, Command::Watch);
    EXPECT_EQ(watch.period, minutes(90));
    EXPECT_EQ(watch.mail, true);
    EXPECT_EQ(watch.precise, false);
    EXPECT_EQ(watch.dir, "-odd name");  // a value is taken as it stands, dash or not
}

TEST(CliArguments, TakeTheWordsAfterConfigAsTheyStand) {
    // --dir would need a value anywhere else; after config it is just the third word, so the line
    // parses and dir stays unset.
    const CommandLine line = parsed({"config", "set", "UserSettings/SkipDir", "--dir"});
    EXPECT_EQ(line.command, Command::Config);
    EXPECT_EQ(line.configWords, (std::vector<std::string>{"set", "UserSettings/SkipDir", "--dir"}));
    EXPECT_FALSE(line.dir);
}

TEST(CliArguments, TakeSystemForEachCommandBeforeConfigsWords) {
    EXPECT_TRUE(parsed({"--system", "config", "set", "UserSettings/StartDir", "/etc"}).system);
    EXPECT_TRUE(parsed({"check", "--system"}).system);
    EXPECT_TRUE(parsed({"--system", "watch"}).system);
    EXPECT_FALSE(parsed({"check"}).system);
    // After config come its words, as they stand.
    const CommandLine late = parsed({"config", "--system", "list"});
    EXPECT_FALSE(late.system);
    EXPECT_EQ(late.configWords, (std::vector<std::string>{"--system", "list"}));
}

TEST(CliArguments, LeaveWhatIsNotGivenToTheSavedSettings) {
    const CommandLine line = parsed({"check"});
    // dir tells "not given" apart from "given as empty", which is what lets a saved setting stand
    // in for the first but not for the second.
    EXPECT_FALSE(line.dir || line.skip || line.dataDir || line.period || line.mail || line.precise);
    // An empty value is given: it is what the start checks then judge.
    EXPECT_EQ(parsed({"check", "--dir", ""}).dir, "");
}

TEST(CliArguments, HelpAndVersionWinOverEverythingElse) {
    EXPECT_EQ(parsed({"--help"}).command, Command::Help);
    // Each of these lines also holds a mistake, an unknown option here and a malformed period
    // below, that would be refused if help or version did not take precedence.
    EXPECT_EQ(parsed({"check", "--bogus", "-h"}).command, Command::Help);
    EXPECT_EQ(parsed({"--version", "watch", "--period", "0x"}).command, Command::Version);
    EXPECT_NE(usageText().find("treewarden-cli watch"), std::string::npos);
}

// One mistaken command line and the whole message it must give.
struct BadLine {
    std::vector<const char*> arguments;
    const char* message;
};

// Adds nothing to the gtest base; it only names the suite that the table below is instantiated
// for.
class CliArgumentsBad : public testing::TestWithParam<BadLine> {};

TEST_P(CliArgumentsBad, AreRefusedWithOneClearMessage) {
    // The row holds a vector, which parse() cannot take since it wants an initializer_list, so the
    // strings are built here.
    const auto& arguments = GetParam().arguments;
    const auto result =
        parseArguments(std::vector<std::string>(arguments.begin(), arguments.end()));
    // Fatal, because std::get on the other alternative would throw instead of reporting a plain
    // failure.
    ASSERT_TRUE(std::holds_alternative<UsageProblem>(result));
    EXPECT_EQ(std::get<UsageProblem>(result).message, GetParam().message);
}

// Each row holds one mistake, so that its message does not depend on which of several is found
// first. Messages about a pair name its options in a fixed order, not as typed: --by-name before
// --precise still reads "--precise and --by-name". Repeating a switch is told apart from giving
// its opposite. The period's upper limit is 23h59m, so 24h is the first whole hour refused.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, CliArgumentsBad,
    testing::Values(
        BadLine{{}, "no command given (check, watch or config)"},
        BadLine{{"--no-mail", "config", "list"}, "--no-mail is an option of check and watch only"},
        BadLine{{"check", "--mail-password-file="}, "--mail-password-file names no file"},
        BadLine{{"check", "--format", "csv"}, "--format takes text or json, not \"csv\""},
        BadLine{{"watch", "--journal=yes"}, "--journal takes no value"},
        BadLine{{"--journal", "config", "list"}, "--journal is an option of check and watch only"},
        BadLine{{"--dir", "/data"}, "no command given (check, watch or config)"},
        BadLine{{"status"},
                "unknown command \"status\" (the commands are check, watch and config)"},
        BadLine{{"check", "watch"}, "unexpected argument \"watch\""},
        BadLine{{"check", "/data"}, "unexpected argument \"/data\""},
        BadLine{{"check", "--bogus"}, "unknown option --bogus"},
        BadLine{{"check", "-d", "/data"}, "unknown option -d"},
        BadLine{{"check", "--dir"}, "--dir needs a value"},
        BadLine{{"watch", "--period"}, "--period needs a value"},
        BadLine{{"check", "--dir", "/a", "--dir=/b"}, "--dir is given twice"},
        BadLine{{"check", "--mail", "--no-mail"}, "--mail and --no-mail exclude each other"},
        BadLine{{"check", "--no-mail", "--no-mail"}, "--no-mail is given twice"},
        BadLine{{"check", "--mail=yes"}, "--mail takes no value"},
        BadLine{{"watch", "--by-name", "--precise"}, "--precise and --by-name exclude each other"},
        BadLine{{"check", "--precise", "--precise"}, "--precise is given twice"},
        BadLine{{"check", "--by-name=no"}, "--by-name takes no value"},
        BadLine{{"check", "--system=yes"}, "--system takes no value"},
        BadLine{{"--precise", "config", "list"}, "--precise is an option of check and watch only"},
        BadLine{{"--period", "2h", "config", "list"}, "--period is an option of watch only"},
        BadLine{{"check", "--help=me"}, "unknown option --help"},  // alone only as a word
        BadLine{{"check", "--period", "2h"}, "--period is an option of watch only"},
        BadLine{{"watch", "--period", "90"},
                "the period \"90\" is not hours and minutes such as 2h, 90m or 1h30m"},
        BadLine{{"watch", "--period=24h"},
                "the period \"24h\" is longer than 23h59m (23 hours 59 minutes)"}));

// Rows that parsing, --help, the manual page and the completion rely on: a value has a name
// in --help, a pair names each other (else one order of the two would pass), and a setting
// an option stands in for is one that config can set.
TEST(CliOptions, DescribeEveryRowCompletely) {
    for (const Option& option : options()) {
        // Names the option in a failure, which would otherwise show only the line inside the loop.
        SCOPED_TRACE(std::string(option.name));
        EXPECT_NE(option.effect, nullptr);
        // Holds in both directions: an option that takes a value has a placeholder, and one that
        // takes none must not have one.
        EXPECT_EQ(option.form == OptionForm::Value, !option.placeholder.empty());
        // Likewise in both directions: only options of the form Alone go without a help text.
        EXPECT_EQ(option.form == OptionForm::Alone, option.help.empty());
        if (!option.excludes.empty()) {
            const Option* other = findOption(option.excludes);
            // Fatal, since the next line dereferences the pointer.
            ASSERT_NE(other, nullptr);
            EXPECT_EQ(other->excludes, option.name);
        }
        for (const SettingKey* key : option.settings) {
            // Entries of the settings list may be null, for options that stand in for fewer
            // settings than the list has room for.
            if (key != nullptr) {
                EXPECT_NE(findSetting(std::string(key->group) + '/' + key->key), nullptr);
            }
        }
    }
}

// --- joined with the saved settings ----------------------------------------------------------

class CliSettings : public testing::Test {
  protected:
    // Saves a state that passes the start checks for both check and watch: an existing directory,
    // a period above zero and a recipient. Each test then spoils or replaces just what it is
    // about. gtest builds a new fixture for each test, so those changes do not carry over.
    CliSettings() {
        tree.makeFolder("tree");
        tree.makeFolder("data");
        saved.parentPathText = saved.ParentDir = tree / "tree";
        saved.skipText = tree / "tree/tmp";
        saved.period = minutes(5);
        // The blanks are there on purpose, to show that the recipients reach the run as they
        // stand.
        saved.recipients = " ann@example.com ";
    }

    // Joins the line with the saved settings and expects success. The working folder "/work" is
    // not in the temporary tree, so tests that use this helper give directories as full paths.
    RunSettings resolved(std::initializer_list<const char*> arguments) {
        auto result = resolveSettings(parsed(arguments), saved, folders, "/work");
        if (auto* bad = std::get_if<SettingsProblem>(&result)) {
            ADD_FAILURE() << bad->message;
            return {};
        }
        return std::get<RunSettings>(result);
    }

    // The counterpart of resolved(), returning the message of a line that must be refused. Its
    // working folder is the temporary tree, so that a relative "tree" names a folder that exists.
    std::string problem(std::initializer_list<const char*> arguments) {
        auto result = resolveSettings(parsed(arguments), saved, folders, tree.path());
        if (!std::holds_alternative<SettingsProblem>(result)) {
            ADD_FAILURE() << "no problem found";
            return {};
        }
        return std::get<SettingsProblem>(result).message;
    }

    test::TempDir tree;
    MonitorInputs saved;
    // The user's own settings file and data folder, which is why the messages below suggest config
    // set without --system.
    RunFolders folders{userSettingsLocation(), "/default/", true};
};

TEST_F(CliSettings, FallBackToWhatTheWindowSaved) {
    const RunSettings run = resolved({"watch"});
    EXPECT_EQ(run.parentPathText, tree / "tree");
    EXPECT_EQ(run.ParentDir, tree / "tree");
    EXPECT_EQ(run.skipText, tree / "tree/tmp");
    EXPECT_EQ(run.period, minutes(5));
    EXPECT_FALSE(run.sendMail);
    EXPECT_EQ(run.recipients, " ann@example.com ");
    EXPECT_EQ(run.dataFolder, "/default/");
    EXPECT_FALSE(run.precise);
    // resolved() reads the saved settings anew at each call, so the change shows in the next one.
    saved.precise = true;
    EXPECT_TRUE(resolved({"check"}).precise);
}

TEST_F(CliSettings, AreReplacedByTheOptions) {
    const std::string dir = tree / "tree";
    const std::string data = tree / "data";
    // A saved directory that would fail the checks, so the run can succeed only if --dir takes its
    // place.
    saved.parentPathText = saved.ParentDir = "/nowhere";
    // The empty --skip must clear the saved skip text rather than fall back to it.
    const RunSettings run =
        resolved({"watch", "--dir", dir.c_str(), "--skip", "", "--period", "2h", "--mail"});
    EXPECT_EQ(run.ParentDir, dir);
    EXPECT_EQ(run.skipText, "");
    EXPECT_EQ(run.period, std::chrono::hours(2));
    EXPECT_TRUE(run.sendMail);
    EXPECT_TRUE(resolved({"check", "--dir", dir.c_str(), "--precise"}).precise);
    // Saved precise reporting has to give way to --by-name, so the options override in both
    // directions.
    saved.precise = true;
    EXPECT_FALSE(resolved({"check", "--dir", dir.c_str(), "--by-name"}).precise);
}

TEST_F(CliSettings, TakeARelativeDirectoryFromTheWorkingFolder) {
    // The blanks, the leading "./" and the trailing slash all have to go: " ./tree/ " becomes the
    // temporary folder's path followed by "/tree".
    auto result =
        resolveSettings(parsed({"check", "--dir", " ./tree/ "}), saved, folders, tree.path());
    ASSERT_TRUE(std::holds_alternative<RunSettings>(result));
    // The snapshot names the same tree wherever the next check runs from.
    EXPECT_EQ(std::get<RunSettings>(result).parentPathText, tree / "tree");
}

TEST_F(CliSettings, RefuseARelativeDirectoryWhenTheWorkingFolderIsGone) {
    // An empty working folder stands for one that could not be found, so there is nothing to put
    // before the relative "tree".
    auto result = resolveSettings(parsed({"check", "--dir", "tree"}), saved, folders, "");
    ASSERT_TRUE(std::holds_alternative<SettingsProblem>(result));
    EXPECT_EQ(std::get<SettingsProblem>(result).message,
              "the current folder cannot be found; give --dir as a full path");
}

TEST(CliAbsoluteFolder, DropsDotsAndSlashesButNeverResolvesDotDot) {
    EXPECT_EQ(absoluteFolder("data/./x/", "/home/me"), "/home/me/data/x");
    EXPECT_EQ(absoluteFolder("/data//x", "/home/me"), "/data/x");
    // ".." is kept because dropping it together with the name before it would lead elsewhere when
    // that name is a symbolic link.
    EXPECT_EQ(absoluteFolder("../x", "/home/me"), "/home/me/../x");
    // The root keeps its only slash, although a trailing slash is dropped elsewhere; "." taken
    // from the root gives "/" too, not an empty path.
    EXPECT_EQ(absoluteFolder("/", "/home/me"), "/");
    EXPECT_EQ(absoluteFolder(".", "/"), "/");
}

// The window's words first and whole, then what to give or set, so that a user of the
// command line can act on them.
TEST_F(CliSettings, AreCheckedInTheWindowsWordsAndOrderAndSayWhatToDo) {
    // Never created, so the check that the directory exists fails on it.
    const std::string missing = tree / "missing";
    const std::string set = " with treewarden-cli config set";
    saved.parentPathText.clear();
    saved.ParentDir.clear();
    EXPECT_EQ(problem({"check", "--mail"}),
              "Please enter a Directory Path: give --dir DIR, or set UserSettings/StartDir" + set);
    // A directory of blanks alone counts as none given, not as one that cannot be found.
    EXPECT_EQ(problem({"check", "--dir", "   "}),
              "Please enter a Directory Path: give --dir DIR, or set UserSettings/StartDir" + set);
    saved.recipients.clear();
    // Recipients and directory are both wrong here, and only the recipients are reported: that
    // check comes before the one that looks for the directory. Without --mail the same missing
    // directory is what the next message names.
    EXPECT_EQ(problem({"check", "--dir", missing.c_str(), "--mail"}),
              "Please enter recipient addresses for email notification: set "
              "UserSettings/ToList" +
                  set + ", or give --no-mail");
    EXPECT_EQ(problem({"check", "--dir", missing.c_str()}),
              "Please enter a valid Parent Directory: " + missing +
                  " cannot be found; give --dir DIR, or set UserSettings/StartDir" + set);
    // The directory exists this time, so the zero period is the only thing wrong.
    EXPECT_EQ(problem({"watch", "--dir", "tree", "--period", "0m"}),
              "Please set polling duration: give --period such as 1h30m, or set "
              "UserSettings/TimeSetHrs and UserSettings/TimeSetMins" +
                  set);
    // A zero period and a missing directory are reported together, as a numbered list with "\r\n"
    // between the items. The advice after it is merged into one sentence, with the directory first
    // although the list starts with the period.
    EXPECT_EQ(
        problem({"watch", "--dir", missing.c_str(), "--period", "0h"}),
        "1. Please set polling duration\r\n2. Please enter a valid Parent Directory: " + missing +
            " cannot be found; give --dir DIR and --period such as 1h30m, or set "
            "UserSettings/StartDir, UserSettings/TimeSetHrs and UserSettings/TimeSetMins" +
            set);
    // The saved five minutes satisfy watch, so the directory is again the only problem.
    EXPECT_EQ(problem({"watch", "--dir", missing.c_str()}),
              "Please enter a valid Parent Directory: " + missing +
                  " cannot be found; give --dir DIR, or set UserSettings/StartDir" + set);
}

TEST_F(CliSettings, SayWhereTheirSettingsAreSet) {
    saved.parentPathText.clear();
    saved.ParentDir.clear();
    const std::string message =
        "Please enter a Directory Path: give --dir DIR, or set UserSettings/StartDir ";
    // The system's settings file can be reached with config set --system, so the advice is a
    // command. For the service file in another place, further down, the message names the file
    // itself.
    folders.settings = {"/etc/treewarden/treewarden.conf", true};
    EXPECT_EQ(problem({"check", "--system"}), message + "with treewarden-cli --system config set");
    folders.settings = {"/run/tw/treewarden.conf", true};
    EXPECT_EQ(problem({"check"}), message + "in /run/tw/treewarden.conf");
}

TEST_F(CliSettings, CheckNeedsNoPeriod) {
    saved.period = std::chrono::seconds(0);
    EXPECT_EQ(resolved({"check"}).ParentDir, tree / "tree");
    // Only the start is compared, since the advice that follows is checked in full above.
    EXPECT_THAT(problem({"watch"}), testing::StartsWith("Please set polling duration: "));
}

TEST(CliRunFolders, ComeFromTheDataDirTheUnitSystemOrTheUser) {
    // One row: a command line, the folders a service unit gives, and the settings file and data
    // folder expected from them.
    struct Case {
        std::vector<const char*> arguments;
        ServiceDirectories unit;
        const char* settings;  // empty: the user's own
        const char* data;      // empty: the user's own
    };
    // The settings file and the data folder are decided separately, so a unit that gives only one
    // of them leaves the other to the user's own. Data folders end in exactly one slash:
    // "/var/lib/tw" gains one, "/var/lib/tw/" stays as it is. A relative --data-dir is not made
    // absolute here.
    const std::vector<Case> cases{
        {{"check"}, {}, "", ""},
        {{"check", "--system"}, {}, "/etc/treewarden/treewarden.conf", "/var/lib/treewarden/"},
        {{"--system", "config", "list"},
         {},
         "/etc/treewarden/treewarden.conf",
         "/var/lib/treewarden/"},
        // A unit's folders win over --system's defaults, and stand without it too.
        {{"check", "--system"},
         {"/etc/tw", "/var/lib/tw"},
         "/etc/tw/treewarden.conf",
         "/var/lib/tw/"},
        {{"watch"}, {"/etc/tw/", "/var/lib/tw/"}, "/etc/tw/treewarden.conf", "/var/lib/tw/"},
        {{"check"}, {"", "/var/lib/tw"}, "", "/var/lib/tw/"},
        {{"check"}, {"/etc/tw", ""}, "/etc/tw/treewarden.conf", ""},
        // --data-dir wins over both.
        {{"check", "--system", "--data-dir", "rel/data"},
         {"/etc/tw", "/var/lib/tw"},
         "/etc/tw/treewarden.conf",
         "rel/data/"},
    };
    for (const Case& c : cases) {
        const CommandLine line =
            std::get<CommandLine>(parseArguments({c.arguments.begin(), c.arguments.end()}));
        const auto folders = runFolders(line, c.unit);
        ASSERT_TRUE(std::holds_alternative<RunFolders>(folders)) << c.arguments[1];
        const auto& got = std::get<RunFolders>(folders);
        // Labels the row in failures; the unit's state folder is added because several rows start
        // with the same word.
        const std::string what = std::string(c.arguments[0]) + " " + c.unit.state;
        if (*c.settings == '\0') {
            // Compared with what the function returns on this machine, so the test does not depend
            // on whose home folder it runs in.
            EXPECT_EQ(got.settings.fileName, userSettingsLocation().fileName) << what;
            EXPECT_FALSE(got.settings.service) << what;
        } else {
            EXPECT_EQ(got.settings.fileName, c.settings) << what;
            // A file from --system or from a unit has to be marked as a service's, since that is
            // what lets the store read a folder and file that are root's.
            EXPECT_TRUE(got.settings.service) << what;
        }
        EXPECT_EQ(got.dataFolder, *c.data == '\0' ? programFolder() : c.data) << what;
        // Only the user's own data folder takes in what an older version left.
        EXPECT_EQ(got.userDataFolder, *c.data == '\0') << what;
    }
}

TEST(CliRunFolders, NeedADataFolderNamed) {
    // Empty but given: it must be refused even though the unit below names a state folder that
    // could have been used.
    const CommandLine line = parsed({"check", "--data-dir="});
    const auto folders = runFolders(line, {"/etc/tw", "/var/lib/tw"});
    ASSERT_TRUE(std::holds_alternative<FoldersProblem>(folders));
    EXPECT_EQ(std::get<FoldersProblem>(folders).message, "--data-dir names no folder");
}

TEST(CliRunFolders, TakeTheFirstOfTheFoldersSystemdGives) {
    // systemd separates several directories with ":", and only the part before the first one is
    // used.
    const ServiceDirectories several = serviceDirectories("/etc/tw:/etc/other", "/var/lib/tw");
    EXPECT_EQ(several.configuration, "/etc/tw");
    EXPECT_EQ(several.state, "/var/lib/tw");
    // A null pointer, as getenv returns for a variable that is not set, and an empty value both
    // come out as an empty folder name, which runFolders takes as not given.
    const ServiceDirectories none = serviceDirectories(nullptr, "");
    EXPECT_EQ(none.configuration, "");
    EXPECT_EQ(none.state, "");
}

}  // namespace
}  // namespace tw::cli
