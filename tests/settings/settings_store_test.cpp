// The settings file on disk: only a regular file is read, and values written by hand read as
// they were meant, while the file as the programs write it reads as it always did.
#include "settings/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "settings/settings_file.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using namespace std::chrono_literals;

TEST(HandWrittenValues, AreTheValuesTheIniFormatWouldCutOrSplit) {
    struct Case {
        const char* ini;
        std::vector<std::pair<QString, QString>> values;
    };
    const QSet<QString> words{QStringLiteral("UserSettings/TimeSetHrs")};
    const std::vector<Case> cases = {
        {"[UserSettings]\nToList=a@x;b@y\n", {{"UserSettings/ToList", "a@x;b@y"}}},
        {"[UserSettings]\r\nToList = a@x ; b@y \r\n", {{"UserSettings/ToList", "a@x ; b@y"}}},
        {"[UserSettings]\nSkipDir=/x/a, /x/b\n", {{"UserSettings/SkipDir", "/x/a, /x/b"}}},
        {"[MailSettings]\nMailCAFile=/etc/ca;old.pem\n",
         {{"MailSettings/MailCAFile", "/etc/ca;old.pem"}}},
        // As the programs write them: quoted, and read by the INI format as they are.
        {"[UserSettings]\nToList=\"a@x;b@y\"\nSkipDir=\"/x/a, /x/b\"\n", {}},
        {"[UserSettings]\nStartDir=/home/me/Data\nToList=a@x\n", {}},
        // A comment after a number means what the INI format takes it for.
        {"[UserSettings]\nTimeSetHrs=2 ; hours\n", {}},
        {"; ToList=a@x;b@y\n# ToList=c;d\n[UserSettings]\n", {}},
        {"[UserSettings]\nToList=a@x;b@y\nToList=\"c@x;d@y\"\n", {}},  // the last line counts
        {"[UserSettings]\nToList=a;b\n[MailSettings]\nMailFrom=c,d\n",
         {{"UserSettings/ToList", "a;b"}, {"MailSettings/MailFrom", "c,d"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        const QHash<QString, QString> found = handWrittenValues(c.ini, words);
        QHash<QString, QString> expected;
        for (const auto& [key, value] : c.values) {
            expected.insert(key, value);
        }
        EXPECT_EQ(found, expected);
    }
}

// A settings file of its own for each test.
class Store : public testing::Test {
  protected:
    Store() { qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config_.path())); }
    ~Store() override { qunsetenv("XDG_CONFIG_HOME"); }

    std::string file() const { return config_ / "Treewarden/Treewarden.ini"; }
    void writeFile(const std::string& text) const {
        config_.writeFile("Treewarden/Treewarden.ini", text);
    }
    std::string readFile() const { return config_.readFile("Treewarden/Treewarden.ini"); }

    test::TempDir config_;
};

TEST_F(Store, HandWrittenListsReadWholeAndAreWrittenBackQuoted) {
    const std::string byHand =
        "[UserSettings]\nStartDir=/home/me/Data\nSkipDir=/home/me/Data/a;/home/me/Data/b\n"
        "TimeSetHrs=2 ; hours\nToList=ann@example.org;bob@example.org\n";
    writeFile(byHand);
    {
        const SettingsStore store;
        EXPECT_EQ(store.problem(), QString());
        EXPECT_EQ(store.fileName().toStdString(), file());
        EXPECT_EQ(store.read(setting::ToList), QStringLiteral("ann@example.org;bob@example.org"));
        EXPECT_EQ(store.read(setting::SkipDir), QStringLiteral("/home/me/Data/a;/home/me/Data/b"));
        EXPECT_EQ(store.read(setting::TimeSetHrs), QStringLiteral("2"));
        EXPECT_EQ(store.read(setting::StartDir), QStringLiteral("/home/me/Data"));
    }
    EXPECT_EQ(readFile(), byHand) << "reading changed the file";

    // A change of another setting keeps them whole in the file it writes.
    {
        SettingsStore store;
        store.write(setting::MailFrom, QStringLiteral("watch@example.org"));
        ASSERT_TRUE(store.save());
    }
    const QSettings raw(QString::fromStdString(file()), QSettings::IniFormat);
    EXPECT_EQ(raw.value("UserSettings/ToList").toString(),
              QStringLiteral("ann@example.org;bob@example.org"));
    EXPECT_EQ(raw.value("UserSettings/SkipDir").toString(),
              QStringLiteral("/home/me/Data/a;/home/me/Data/b"));
    EXPECT_EQ(raw.value("UserSettings/TimeSetHrs").toString(), QStringLiteral("2"));
    EXPECT_EQ(SettingsStore().read(setting::ToList),
              QStringLiteral("ann@example.org;bob@example.org"));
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
    config_.makeFolder("Treewarden");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        c.make(file());
        auto opened = std::async(std::launch::async, [] {
            auto store = std::make_unique<SettingsStore>();
            return store;
        });
        ASSERT_EQ(opened.wait_for(5s), std::future_status::ready) << "the store waits on it";
        const std::unique_ptr<SettingsStore> store = opened.get();
        EXPECT_EQ(store->problem(), QStringLiteral("The settings file %1 is %2, not a regular "
                                                   "file, so the settings cannot be read from "
                                                   "it. Remove it (the settings then start "
                                                   "empty) or put the settings file in its place.")
                                        .arg(QString::fromStdString(file()), c.kind));
        EXPECT_EQ(store->read(setting::MailServer), QStringLiteral("smtp://localhost:25"));
        store->write(setting::ToList, QStringLiteral("ann@example.org"));
        EXPECT_FALSE(store->save());
        struct stat info {};
        ASSERT_EQ(::lstat(file().c_str(), &info), 0);
        EXPECT_FALSE(S_ISREG(info.st_mode)) << "something was written in its place";
        ::remove(file().c_str());
    }
}

TEST_F(Store, AMissingFileReadsAsEmptyAndIsMadeAtTheFirstSave) {
    SettingsStore store;
    EXPECT_EQ(store.problem(), QString());
    EXPECT_EQ(store.read(setting::ToList), QString());
    store.write(setting::ToList, QStringLiteral("ann@example.org; bob@example.org"));
    ASSERT_TRUE(store.save());
    EXPECT_NE(readFile().find("ToList=\"ann@example.org; bob@example.org\""), std::string::npos)
        << readFile();
}

unsigned modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Recipients, the mail server and its user are the user's business alone.
TEST_F(Store, TheFileIsReadableByItsOwnerAloneAfterEverySave) {
    {
        SettingsStore store;
        store.write(setting::ToList, QStringLiteral("ann@example.org"));
        ASSERT_TRUE(store.save());
    }
    EXPECT_EQ(modeOf(config_ / "Treewarden"), 0700u) << "the folder it made";
    EXPECT_EQ(modeOf(file()), 0600u) << "a new file";

    for (const unsigned before : {0644u, 0640u, 0400u}) {
        SCOPED_TRACE(before);
        ASSERT_EQ(::chmod(file().c_str(), before), 0);
        SettingsStore store;
        store.write(setting::MailUser, QStringLiteral("ann"));
        ASSERT_TRUE(store.save());
        EXPECT_EQ(modeOf(file()), 0600u);
        EXPECT_EQ(SettingsStore().read(setting::ToList), QStringLiteral("ann@example.org"));
    }
}

// Whoever may write there could put in a settings file with their own mail server and
// recipients.
TEST_F(Store, AFolderOrFileThatOthersMayWriteInIsRefusedAndLeftAsItIs) {
    writeFile("[UserSettings]\nToList=ann@example.org\n");
    const std::string folder = config_ / "Treewarden";
    struct Case {
        std::string path;
        unsigned mode;
        const char* refusal;
    };
    const std::vector<Case> cases = {
        {folder, 0777,
         "The settings folder %1 is writable by others (permissions 0777); it must be yours "
         "and writable by you alone: chmod 700 %1"},
        {file(), 0664,
         "The settings file %1 is writable by others (permissions 0664); it must be yours and "
         "writable by you alone: chmod 600 %1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
        SettingsStore store;
        EXPECT_EQ(store.problem(),
                  QString::fromUtf8(c.refusal).arg(QString::fromStdString(c.path)));
        EXPECT_EQ(store.read(setting::ToList), QString());
        store.write(setting::ToList, QStringLiteral("eve@example.org"));
        EXPECT_FALSE(store.save());
        EXPECT_EQ(modeOf(c.path), c.mode);
        EXPECT_EQ(readFile(), "[UserSettings]\nToList=ann@example.org\n");
        ::chmod(c.path.c_str(), c.path == folder ? 0700 : 0600);
    }
    EXPECT_EQ(SettingsStore().problem(), QString());
}

TEST_F(Store, AnotherUsersFolderIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a folder to another user";
    }
    config_.makeFolder("Treewarden", 0755);
    const std::string folder = config_ / "Treewarden";
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_EQ(SettingsStore().problem(),
              QStringLiteral("The settings folder %1 belongs to uid 65534 (nobody); it must be "
                             "yours and writable by you alone: chown root %1")
                  .arg(QString::fromStdString(folder)));
}

}  // namespace
}  // namespace tw
