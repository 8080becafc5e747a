// The settings file on disk: only a regular file is read, values written by hand read as
// they were meant, the file as the programs write it reads as it always did, and a save
// changes the lines of the keys it changes and nothing else.
#include "settings/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRect>
#include <QSettings>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "platform/diagnostics.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using namespace std::chrono_literals;

// A settings file of its own for each test.
class Store : public testing::Test {
  protected:
    Store() { ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1); }
    ~Store() override { ::unsetenv("XDG_CONFIG_HOME"); }

    std::string file() const { return config_ / "Treewarden/Treewarden.ini"; }
    void writeFile(const std::string& text) const {
        config_.writeFile("Treewarden/Treewarden.ini", text, 0600);
    }
    std::string readFile() const { return config_.readFile("Treewarden/Treewarden.ini"); }

    test::TempDir config_;
};

// What a person may write by hand: a value holding ";" or "," without quotes is the whole
// text for the settings that are text, and what the INI format reads for the others.
TEST_F(Store, HandWrittenValuesReadAsTheyWereMeant) {
    struct Case {
        const char* ini;
        const SettingKey& setting;
        const char* value;
    };
    const std::vector<Case> cases = {
        {"[UserSettings]\nToList=a@x;b@y\n", setting::ToList, "a@x;b@y"},
        {"[UserSettings]\r\nToList = a@x ; b@y \r\n", setting::ToList, "a@x ; b@y"},
        {"[UserSettings]\nSkipDir=/x/a, /x/b\n", setting::SkipDir, "/x/a, /x/b"},
        {"[MailSettings]\nMailCAFile=/etc/ca;old.pem\n", setting::MailCAFile, "/etc/ca;old.pem"},
        {"[UserSettings]\nToList=a;b\n[MailSettings]\nMailFrom=c,d\n", setting::MailFrom, "c,d"},
        // As the programs write them: quoted, and read by the INI format as they are.
        {"[UserSettings]\nToList=\"a@x;b@y\"\n", setting::ToList, "a@x;b@y"},
        {"[UserSettings]\nSkipDir=\"/x/a, /x/b\"\n", setting::SkipDir, "/x/a, /x/b"},
        {"[UserSettings]\nSkipDir=C:\\\\x\\\\y\n", setting::SkipDir, "C:\\x\\y"},
        // A comment after a number, a flag or a choice means what the INI format takes it for.
        {"[UserSettings]\nTimeSetHrs=2 ; hours\n", setting::TimeSetHrs, "2"},
        {"[Reporting]\nPrecise=Y ; each change once\n", setting::Precise, "Y"},
        {"[MailSettings]\nMailSecurity=STARTTLS;587\n", setting::MailSecurity, "STARTTLS"},
        {"[UserSettings]\nSendEmail=Y,N\n", setting::SendEmail, ""},  // a list: no text
        {"; ToList=a@x;b@y\n# ToList=c;d\n[UserSettings]\n", setting::ToList, ""},
        {"[UserSettings]\nToList=a@x;b@y\nToList=\"c@x;d@y\"\n", setting::ToList, "c@x;d@y"},
        {"[usersettings]\nToList=a@x\n", setting::ToList, ""},  // another group
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.ini));
        writeFile(c.ini);
        const SettingsStore store;
        EXPECT_EQ(store.problem(), "");
        EXPECT_EQ(store.read(c.setting), c.value);
        EXPECT_EQ(readFile(), c.ini) << "reading changed the file";
    }
}

TEST_F(Store, HandWrittenListsAreWrittenBackQuotedAtTheNextSave) {
    writeFile(
        "[UserSettings]\nStartDir=/home/me/Data\nSkipDir=/home/me/Data/a;/home/me/Data/b\n"
        "TimeSetHrs=2 ; hours\nToList=ann@example.org;bob@example.org\n");
    {
        SettingsStore store;
        store.write(setting::MailFrom, "watch@example.org");
        ASSERT_TRUE(store.save());
    }
    EXPECT_EQ(
        readFile(),
        "[UserSettings]\nStartDir=/home/me/Data\nSkipDir=\"/home/me/Data/a;/home/me/Data/b\"\n"
        "TimeSetHrs=2 ; hours\nToList=\"ann@example.org;bob@example.org\"\n\n"
        "[MailSettings]\nMailFrom=watch@example.org\n");
    // As an earlier version reads it.
    const QSettings earlier(QString::fromStdString(file()), QSettings::IniFormat);
    EXPECT_EQ(earlier.value("UserSettings/ToList").toString(),
              QStringLiteral("ann@example.org;bob@example.org"));
    EXPECT_EQ(earlier.value("UserSettings/SkipDir").toString(),
              QStringLiteral("/home/me/Data/a;/home/me/Data/b"));
    EXPECT_EQ(earlier.value("UserSettings/TimeSetHrs").toString(), QStringLiteral("2"));
}

// The system service's settings, edited by hand and shipped with comments, keep them when
// `--system config set` writes them, and keep what is none of Treewarden's: a save rewrites
// the lines of the keys it changes (blanks after "=" and a comment after the value kept),
// adds new keys after the last line of their group and new groups at the end.
TEST_F(Store, ASaveChangesTheLinesOfTheKeysItChangesAndNothingElse) {
    const std::string byHand =
        "; The settings of the system service.\r\n"
        "[General]\r\n"
        "Edited=by hand\r\n"
        "\r\n"
        "[UserSettings]\r\n"
        "; The tree to watch.\r\n"
        "StartDir = /etc\r\n"
        "TimeSetHrs=1 ; hours\r\n"
        ";SkipDir=\"/etc/ssl/certs;/etc/alternatives\"\r\n"
        "SendEmail=N\r\n"
        "\r\n"
        "[Backup]\r\n"
        "Targets=\"/srv/a\", \"/srv/b\"\r\n"
        "Window=@Rect(0 0 640 480)\r\n"
        "Blob=@ByteArray(\\x1\\x2)\r\n";
    writeFile(byHand);
    {
        SettingsStore store;
        store.write(setting::StartDir, "/srv/data");
        store.write(setting::TimeSetHrs, "2");
        store.write(setting::ToList, "root@localhost;admin@example.org");
        store.remove(setting::SendEmail);
        store.remove(setting::TimeSetMins);
        store.write(setting::Precise, "Y");
        ASSERT_TRUE(store.save());
    }
    std::string expected = byHand;
    const auto replace = [&](const std::string& line, const std::string& by) {
        ASSERT_NE(expected.find(line), std::string::npos) << line;
        expected.replace(expected.find(line), line.size(), by);
    };
    replace("StartDir = /etc\r\n", "StartDir = /srv/data\r\n");
    replace("TimeSetHrs=1 ; hours\r\n",
            "TimeSetHrs=2 ; hours\r\nToList=\"root@localhost;admin@example.org\"\r\n");
    replace("SendEmail=N\r\n", "");
    expected += "\r\n[Reporting]\r\nPrecise=Y\r\n";
    EXPECT_EQ(readFile(), expected);

    const QSettings earlier(QString::fromStdString(file()), QSettings::IniFormat);
    EXPECT_EQ(earlier.status(), QSettings::NoError);
    EXPECT_EQ(earlier.value("Edited").toString(), QStringLiteral("by hand"));
    EXPECT_EQ(earlier.value("UserSettings/StartDir").toString(), QStringLiteral("/srv/data"));
    EXPECT_EQ(earlier.value("UserSettings/TimeSetHrs").toString(), QStringLiteral("2"));
    EXPECT_EQ(earlier.value("UserSettings/ToList").toString(),
              QStringLiteral("root@localhost;admin@example.org"));
    EXPECT_FALSE(earlier.contains("UserSettings/SendEmail"));
    EXPECT_EQ(earlier.value("Reporting/Precise").toString(), QStringLiteral("Y"));
    EXPECT_EQ(earlier.value("Backup/Targets").toStringList(),
              QStringList({QStringLiteral("/srv/a"), QStringLiteral("/srv/b")}));
    EXPECT_EQ(earlier.value("Backup/Window").toRect(), QRect(0, 0, 640, 480));
    EXPECT_EQ(earlier.value("Backup/Blob").toByteArray(), QByteArray("\x01\x02"));
}

// The window keeps its store open while treewarden-cli config changes the file.
TEST_F(Store, WhatAnotherProgramSavedMeanwhileStays) {
    SettingsStore window;
    {
        SettingsStore cli;
        cli.write(setting::MailFrom, "watch@example.org");
        cli.write(setting::ToList, "ann@example.org");
        ASSERT_TRUE(cli.save());
    }
    window.write(setting::ToList, "bob@example.org");
    ASSERT_TRUE(window.save());
    const SettingsStore after;
    EXPECT_EQ(after.read(setting::MailFrom), "watch@example.org");
    EXPECT_EQ(after.read(setting::ToList), "bob@example.org");
    EXPECT_EQ(window.read(setting::MailFrom), "watch@example.org") << "saving reads it anew";
}

TEST_F(Store, AValueThatIsNotTextReadsAsEmptyWithAWarningAndStaysAsItIs) {
    writeFile("[UserSettings]\nStartDir=@ByteArray(/srv/data)\nToList=@Invalid()\n");
    const ProblemCapture told;
    SettingsStore store;
    EXPECT_EQ(store.read(setting::StartDir), "");
    EXPECT_EQ(store.read(setting::StartDir), "");
    EXPECT_TRUE(store.contains(setting::StartDir));
    EXPECT_EQ(store.read(setting::ToList), "");
    EXPECT_EQ(told.lines(),
              std::vector<std::string>(
                  {"the setting UserSettings/StartDir in " + file() +
                       " holds a value that is not text (@ByteArray(/srv/data)), which "
                       "Treewarden does not read: it counts as empty until it is set anew",
                   "the setting UserSettings/ToList in " + file() +
                       " holds a value that is not text (@Invalid()), which Treewarden does not "
                       "read: it counts as empty until it is set anew"}));
    store.write(setting::SkipDir, "/srv/data/tmp");
    ASSERT_TRUE(store.save());
    EXPECT_EQ(readFile(),
              "[UserSettings]\nStartDir=@ByteArray(/srv/data)\nToList=@Invalid()\n"
              "SkipDir=/srv/data/tmp\n");
}

// A quote that never closes makes the rest of the file one value: a line put after it would
// never be read, so the save fails and the file stays as it was.
TEST_F(Store, AChangeThatWouldNotReadBackIsNotSaved) {
    const std::string broken = "[UserSettings]\nToList=\"ann@example.org\nStartDir=/srv\n";
    writeFile(broken);
    SettingsStore store;
    store.write(setting::TimeSetHrs, "2");
    EXPECT_FALSE(store.save());
    EXPECT_EQ(readFile(), broken);
    // Mending the value that never closes is a change that does read back.
    store.write(setting::ToList, "ann@example.org");
    EXPECT_TRUE(store.save());
    EXPECT_EQ(SettingsStore().read(setting::TimeSetHrs), "2");
}

TEST_F(Store, AnythingButARegularFileIsRefusedAtOnceAndLeftAsItIs) {
    struct Case {
        const char* kind;
        std::function<void(const std::string&)> make;
    };
    const std::vector<Case> cases = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a folder", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }},
    };
    config_.makeFolder("Treewarden", 0700);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        c.make(file());
        auto opened = std::async(std::launch::async, [] {
            auto store = std::make_unique<SettingsStore>();
            return store;
        });
        ASSERT_EQ(opened.wait_for(5s), std::future_status::ready) << "the store waits on it";
        const std::unique_ptr<SettingsStore> store = opened.get();
        EXPECT_EQ(store->problem(), "The settings file " + file() + " is " + c.kind +
                                        ", not a regular file, so the settings cannot be read "
                                        "from it. Remove it (the settings then start empty) or "
                                        "put the settings file in its place.");
        EXPECT_EQ(store->read(setting::MailServer), "smtp://localhost:25");
        store->write(setting::ToList, "ann@example.org");
        EXPECT_FALSE(store->save());
        struct stat info {};
        ASSERT_EQ(::lstat(file().c_str(), &info), 0);
        EXPECT_FALSE(S_ISREG(info.st_mode)) << "something was written in its place";
        ::remove(file().c_str());
    }
}

TEST_F(Store, AMissingFileReadsAsEmptyAndIsMadeAtTheFirstSave) {
    SettingsStore store;
    EXPECT_EQ(store.problem(), "");
    EXPECT_EQ(store.fileName(), file());
    EXPECT_EQ(store.read(setting::ToList), "");
    EXPECT_FALSE(store.contains(setting::ToList));
    store.write(setting::ToList, "ann@example.org; bob@example.org");
    EXPECT_TRUE(store.contains(setting::ToList));
    ASSERT_TRUE(store.save());
    EXPECT_EQ(readFile(), "[UserSettings]\nToList=\"ann@example.org; bob@example.org\"\n");
}

unsigned modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Recipients, the mail server and its user are the user's business alone.
TEST_F(Store, TheFileIsReadableByItsOwnerAloneAfterEverySave) {
    const mode_t umask = ::umask(0);
    {
        SettingsStore store;
        store.write(setting::ToList, "ann@example.org");
        ASSERT_TRUE(store.save());
    }
    ::umask(umask);
    EXPECT_EQ(modeOf(config_ / "Treewarden"), 0700u) << "the folder it made";
    EXPECT_EQ(modeOf(file()), 0600u) << "a new file";

    for (const unsigned before : {0644u, 0640u, 0400u}) {
        SCOPED_TRACE(before);
        for (const bool changed : {true, false}) {
            ASSERT_EQ(::chmod(file().c_str(), before), 0);
            SettingsStore store;
            store.write(setting::MailUser, changed ? "ann" : store.read(setting::MailUser));
            ASSERT_TRUE(store.save());
            EXPECT_EQ(modeOf(file()), 0600u) << (changed ? "written anew" : "left as it was");
        }
        EXPECT_EQ(SettingsStore().read(setting::ToList), "ann@example.org");
    }
}

// Whoever may write there could put in a settings file with their own mail server and
// recipients.
TEST_F(Store, AFolderOrFileThatOthersMayWriteInIsRefusedAndLeftAsItIs) {
    writeFile("[UserSettings]\nToList=ann@example.org\n");
    const std::string folder = config_ / "Treewarden";
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    struct Case {
        std::string path;
        unsigned mode;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {folder, 0777,
         "The settings folder " + folder +
             " is writable by others (permissions 0777); it must be yours and writable by you "
             "alone: chmod 700 " +
             folder},
        {file(), 0664,
         "The settings file " + file() +
             " is writable by others (permissions 0664); it must be yours and writable by you "
             "alone: chmod 600 " +
             file()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
        SettingsStore store;
        EXPECT_EQ(store.problem(), c.refusal);
        EXPECT_EQ(store.read(setting::ToList), "");
        store.write(setting::ToList, "eve@example.org");
        EXPECT_FALSE(store.save());
        EXPECT_EQ(modeOf(c.path), c.mode);
        EXPECT_EQ(readFile(), "[UserSettings]\nToList=ann@example.org\n");
        ::chmod(c.path.c_str(), c.path == folder ? 0700 : 0600);
    }
    EXPECT_EQ(SettingsStore().problem(), "");
}

TEST_F(Store, AnotherUsersFolderIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a folder to another user";
    }
    config_.makeFolder("Treewarden", 0755);
    const std::string folder = config_ / "Treewarden";
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_EQ(SettingsStore().problem(),
              "The settings folder " + folder +
                  " belongs to uid 65534 (nobody); it must be yours and writable by you alone: "
                  "chown root " +
                  folder);
}

}  // namespace
}  // namespace tw
