// Where the data files live, how an older version's files come there, and the lock that keeps
// a second monitor off one data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "platform/data_file_names.h"
#include "platform/data_folder_lock.h"
#include "platform/own_folder.h"
#include "platform/program_folder.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using test::TempDir;

// Sets an environment variable for one test; unset when `value` is empty.
class ScopedEnvironment {
  public:
    // The old value is copied into a std::string because the text that getenv points to may be
    // overwritten by the setenv or unsetenv that follows. An empty `old_` records that the
    // variable was not set at all, which is different from set to an empty text.
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value.empty() ? ::unsetenv(name) : ::setenv(name, value.c_str(), 1);
    }
    // Puts back what the constructor found. A variable that was absent is unset again, so later
    // tests in this process see the environment they started with.
    ~ScopedEnvironment() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    // A copy would restore the variable a second time, perhaps while the original is still in use.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    // Just the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// The permission bits of a path, with the file type masked off so that they compare directly with
// values such as 0700. It gives 0 when stat fails, so a missing folder fails a comparison with
// 0700 rather than passing it.
unsigned modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(ProgramFolder, IsTheUserDataFolderWhereverTheProgramIs) {
    struct Case {
        const char* dataHome;
        const char* home;
        const char* folder;
    };
    for (const Case c : {Case{"/data", "/home/me", "/data/Treewarden/"},
                         Case{"/data/", "/home/me", "/data/Treewarden/"},
                         Case{"", "/home/me", "/home/me/.local/share/Treewarden/"},
                         // A relative XDG_DATA_HOME is not valid and is passed over.
                         Case{"data", "/home/me", "/home/me/.local/share/Treewarden/"}}) {
        // Both guards live for one pass of the loop. They are undone in reverse order before the
        // next case sets its own values.
        const ScopedEnvironment dataHome("XDG_DATA_HOME", c.dataHome);
        const ScopedEnvironment home("HOME", c.home);
        // The result ends in exactly one slash, whether or not the variable did: "/data" and
        // "/data/" both give "/data/Treewarden/".
        EXPECT_EQ(programFolder(), c.folder) << c.dataHome;
    }
}

TEST(ProgramFolder, IsMadePrivateWhenMissingAndLeftAsItIsOtherwise) {
    const TempDir dir;
    ASSERT_TRUE(makePrivateFolder(dir / "share/Treewarden/").ok());
    EXPECT_EQ(modeOf(dir / "share"), 0700u);
    EXPECT_EQ(modeOf(dir / "share/Treewarden"), 0700u);

    dir.makeFolder("shared", 0755);
    EXPECT_TRUE(makePrivateFolder(dir / "shared").ok());
    EXPECT_EQ(modeOf(dir / "shared"), 0755u);

    dir.writeFile("file");
    const IoResult error = makePrivateFolder(dir / "file/Treewarden/");
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error->errorNumber, ENOTDIR);
}

class OldDataFiles : public testing::Test {
  protected:
    // Lays out a program folder from the time when data files lived beside the program, and an
    // empty data folder. Four entries are to be moved: the snapshot, the report, the settings and
    // the held block. The link .TWCommit has a data file's name but points to a target that does
    // not exist.
    OldDataFiles() {
        dir.writeFile("bin/treewarden", "program");
        dir.writeFile("bin/TWFilesSnapshot.txt", "old snapshot");
        dir.writeFile("bin/TWReport.txt", "old report");
        dir.writeFile("bin/TWini.txt", "1\r\n");
        dir.writeFile("bin/.TWReport.txt.held", "held block");
        dir.writeFile("bin/.TWReport.txt.tmp-1-2-3", "a crash's leftover");
        dir.writeFile("bin/TWtool", "the user's own");  // named like ours, but not ours
        dir.makeFolder("data");
        std::filesystem::create_symlink(dir / "elsewhere", dir / "bin/.TWCommit");
    }

    // One start of the program. Calling it twice in a test stands for two starts, and the result
    // holds the lines that the start would tell the user.
    std::vector<std::string> move() {
        return moveOldDataFiles(dir / "bin/", dir / "data/", dataFileNames());
    }

    TempDir dir;
};

TEST_F(OldDataFiles, MoveOnceIntoAnEmptyDataFolder) {
    const auto lines = move();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "moved .TWReport.txt.held, TWFilesSnapshot.txt, TWReport.txt and "
              "TWini.txt from " +
                  dir / "bin/" + " to " + dir / "data/" +
                  ", where Treewarden keeps its data files now");
    EXPECT_EQ(dir.readFile("data/TWFilesSnapshot.txt"), "old snapshot");
    EXPECT_EQ(dir.readFile("data/TWReport.txt"), "old report");
    EXPECT_EQ(dir.readFile("data/.TWReport.txt.held"), "held block");
    EXPECT_FALSE(std::filesystem::exists(dir / "bin/TWReport.txt"));
    // The program, a file of the user's, a temporary file and a link stay where they are.
    EXPECT_TRUE(std::filesystem::exists(dir / "bin/treewarden"));
    EXPECT_EQ(dir.readFile("bin/TWtool"), "the user's own");
    EXPECT_TRUE(std::filesystem::exists(dir / "bin/.TWReport.txt.tmp-1-2-3"));
    // is_symlink looks at the link itself. exists would follow it to the missing target and answer
    // false even though the link is still there.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "bin/.TWCommit"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data/.TWCommit"));

    // The data folder is no longer empty by now, but with nothing left to move that alone must not
    // produce a message.
    EXPECT_TRUE(move().empty()) << "said again at the next start";
}

TEST_F(OldDataFiles, NeverReplaceNewerOnes) {
    // One newer file is enough to send the whole old set elsewhere. The old snapshot goes to
    // older-1 as well, although data/ has no snapshot, so files of two ages are not mixed.
    dir.writeFile("data/TWReport.txt", "newer report");
    const auto lines = move();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              dir / "data/" + " holds data files already, which stay as they are; those found in " +
                  dir / "bin/" + " (from an older version) go to " + dir / "data/older-1/");
    EXPECT_EQ(dir.readFile("data/TWReport.txt"), "newer report");
    EXPECT_EQ(dir.readFile("data/older-1/TWReport.txt"), "old report");
    EXPECT_EQ(dir.readFile("data/older-1/TWFilesSnapshot.txt"), "old snapshot");
    EXPECT_EQ(modeOf(dir / "data/older-1"), 0700u);
    EXPECT_TRUE(move().empty());

    // older-1 is taken by the first set, so this report gets the next number and does not
    // overwrite the one stored there.
    dir.writeFile("bin/TWReport.txt", "older still");  // another old copy: a folder of its own
    move();
    EXPECT_EQ(dir.readFile("data/older-2/TWReport.txt"), "older still");
}

TEST_F(OldDataFiles, CrossToAnotherFileSystemByCopying) {
    const std::string other = "/dev/shm";
    struct stat here {};
    struct stat there {};
    if (::stat(dir.path().c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev || ::access(other.c_str(), W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system at " << other;
    }
    const std::string data = other + "/treewarden-data-" + std::to_string(::getpid()) + "/";
    ASSERT_TRUE(makePrivateFolder(data).ok());
    const auto lines = moveOldDataFiles(dir / "bin/", data, dataFileNames());
    std::string report;
    {
        const TempDir unused;
        std::filesystem::copy_file(data + "TWReport.txt", unused / "copy");
        report = unused.readFile("copy");
    }
    std::filesystem::remove_all(data);
    ASSERT_EQ(lines.size(), 1u) << lines[1];
    EXPECT_EQ(report, "old report");
    EXPECT_FALSE(std::filesystem::exists(dir / "bin/TWReport.txt"));
}

TEST_F(OldDataFiles, StayWhenTheyCannotBeMovedAndSaySo) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write in any folder";
    }
    ::chmod((dir / "bin").c_str(), 0555);  // nothing can be taken out
    // Renaming a file out of a folder needs write permission on that folder, so each move fails.
    // The permission is given back before anything is asserted, so a failed assertion cannot leave
    // the folder locked.
    const auto lines = move();
    ::chmod((dir / "bin").c_str(), 0755);
    // One line for each of the four files: a failure on the first does not keep the others from
    // being tried.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "could not move .TWReport.txt.held from " + dir / "bin/" +
                            ", it stays there: rename " + dir / "bin/.TWReport.txt.held" +
                            ": Permission denied");
    EXPECT_EQ(dir.readFile("bin/TWReport.txt"), "old report");
}

TEST(DataFolderLock, KeepsASecondMonitorOffAndNamesTheProcessThatHoldsIt) {
    const TempDir data;
    const std::string folder = data.path() + "/";
    {
        test::LockHolder other(folder, test::LockHolder::Kind::DataFolder);
        auto refused = DataFolderLock::take(folder);
        ASSERT_TRUE(std::holds_alternative<LockRefusal>(refused));
        const LockRefusal& refusal = std::get<LockRefusal>(refused);
        EXPECT_EQ(refusal.holder, other.pid());
        EXPECT_TRUE(refusal.error.ok());
        // The holder is a fork of this test: it has the test's command line.
        EXPECT_EQ(refusal.holderCommand, "data_folder_test");
        EXPECT_EQ(refusal.describe(folder),
                  "data_folder_test (process " + std::to_string(other.pid()) +
                      ") is using the data folder " + folder + " (its snapshot and report)");
    }
    // The holder is gone, however it ended: the lock is free again.
    auto first = DataFolderLock::take(folder);
    ASSERT_TRUE(std::holds_alternative<DataFolderLock>(first));
    // It belongs to the object, not to the whole process: a second one here is refused too.
    auto second = DataFolderLock::take(folder);
    ASSERT_TRUE(std::holds_alternative<LockRefusal>(second));
    EXPECT_EQ(std::get<LockRefusal>(second).holder, ::getpid());
}

TEST(DataFolderLock, TellsTheWindowFromOtherHolders) {
    // The fields are the process id, its command line and the error. The extra parentheses keep
    // the macro from splitting the braces at their commas. A bare "treewarden" is the window,
    // while a command with arguments is quoted as it is. Without a command the id has to do, and
    // id 0 means that the holder is unknown.
    EXPECT_EQ((LockRefusal{42, "treewarden", {}}.holderText()),
              "the Treewarden window (process 42)");
    EXPECT_EQ((LockRefusal{42, "treewarden-cli watch", {}}.holderText()),
              "treewarden-cli watch (process 42)");
    EXPECT_EQ((LockRefusal{42, "", {}}.holderText()), "process 42");
    EXPECT_EQ((LockRefusal{0, "", {}}.holderText()), "another process");
}

// Whoever else may write in a data folder could read the report, plant an entry in the
// snapshot so that a file of theirs is never reported, or hold the lock.
TEST(DataFolderLock, IsRefusedOnAFolderThatIsNotTheUsersAlone) {
    const TempDir dir;
    dir.writeFile("bin/TWReport.txt", "old report");
    struct Case {
        const char* what;
        std::function<void(const std::string& name)> make;
        bool needsRoot;
    };
    const Case cases[] = {
        {"a folder of the user's that anyone may write in",
         [](const std::string& name) {
             ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
             ASSERT_EQ(::chmod(name.c_str(), 0777), 0);
         },
         false},
        {"a link to a folder of the user's that anyone may write in",
         [&dir](const std::string& name) {
             dir.makeFolder("real", 0700);
             ASSERT_EQ(::chmod((dir / "real").c_str(), 0777), 0);
             std::filesystem::create_symlink(dir / "real", name);
         },
         false},
        {"a folder another user made, that anyone may write in",
         [](const std::string& name) {
             ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
             ASSERT_EQ(::chmod(name.c_str(), 0777), 0);
             ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "passed over as not root: " << c.what << "\n";
            continue;
        }
        const std::string name = dir / "data" + std::to_string(&c - cases);
        c.make(name);
        const std::string folder = name + "/";
        std::vector<std::string> told;
        auto refused = takeDataFolder(folder, dir / "bin/", dataFileNames(),
                                      [&](const std::string& line) { told.push_back(line); });
        ASSERT_TRUE(std::holds_alternative<LockRefusal>(refused));
        const LockRefusal& refusal = std::get<LockRefusal>(refused);
        EXPECT_FALSE(refusal.heldByAnother());
        EXPECT_NE(refusal.notOwn, "");
        EXPECT_EQ(refusal.describe(folder), refusal.notOwn);
        // Nothing of the user's goes in: neither the lock nor the old data files.
        EXPECT_FALSE(std::filesystem::exists(folder + ".treewarden-lock"));
        EXPECT_FALSE(std::filesystem::exists(folder + "TWReport.txt"));
        EXPECT_TRUE(told.empty());
    }
    EXPECT_EQ(dir.readFile("bin/TWReport.txt"), "old report");
}

TEST(DataFolderLock, IsTakenOnAFolderMadeWhenMissingAndMovesTheOldFilesIn) {
    const TempDir dir;
    dir.writeFile("bin/TWReport.txt", "old report");
    std::vector<std::string> told;
    auto taken = takeDataFolder(dir / "share/Treewarden/", dir / "bin/", dataFileNames(),
                                [&](const std::string& line) { told.push_back(line); });
    // `taken` keeps the lock to the end of the test, which is why the second call below is
    // refused.
    ASSERT_TRUE(std::holds_alternative<DataFolderLock>(taken));
    EXPECT_EQ(dir.readFile("share/Treewarden/TWReport.txt"), "old report");
    EXPECT_EQ(told.size(), 1u);

    // Refused: nothing moves in under a monitor that runs.
    dir.writeFile("bin/TWReport.txt", "older still");
    // Emptied so that the check below sees just what the refused call says.
    told.clear();
    auto refused = takeDataFolder(dir / "share/Treewarden/", dir / "bin/", dataFileNames(),
                                  [&](const std::string& line) { told.push_back(line); });
    EXPECT_TRUE(std::holds_alternative<LockRefusal>(refused));
    EXPECT_TRUE(told.empty());
    // The lock comes before the move: had the files been moved first, this report would have left
    // bin/ despite the refusal.
    EXPECT_EQ(dir.readFile("bin/TWReport.txt"), "older still");

    dir.writeFile("file");
    auto unusable =
        takeDataFolder(dir / "file/Treewarden/", "", dataFileNames(), [](const std::string&) {});
    // A folder that cannot be made is also reported as a LockRefusal, this time with an error in
    // place of a holder, and describe words it differently.
    ASSERT_TRUE(std::holds_alternative<LockRefusal>(unusable));
    EXPECT_EQ(std::get<LockRefusal>(unusable).describe(dir / "file/Treewarden/"),
              "cannot use the data folder " + dir / "file/Treewarden/" + ": mkdir " +
                  dir / "file: Not a directory");
}

}  // namespace
}  // namespace tw
