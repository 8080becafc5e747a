// The small file helpers under everything: directory lookup, the lock test, whole-file
// writes, line reading, the timestamp text and the program folder.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/data_file.h"
#include "platform/directory_lookup.h"
#include "platform/file_lock.h"
#include "platform/line_reader.h"
#include "platform/timestamp.h"
#include "support/file_size_limit.h"
#include "support/lock_holder.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using test::TempDir;

TEST(DirectoryLookup, FindsWhatTheMaskAdmits) {
    TempDir dir;
    dir.writeFile("plain.txt");
    dir.writeFile(".hidden");
    dir.makeFolder("folder");
    dir.makeFolder(".hiddenfolder");
    ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(::symlink("folder", (dir / "link-to-folder").c_str()), 0);

    struct Case {
        const char* name;
        unsigned mask;
        bool found;
    };
    const unsigned kPathExistsMask = kReadOnly | kHidden | kSystem | kArchive | kFolder;
    // A name that starts with a dot counts as hidden, and every attribute an entry has must be in
    // the mask: .hiddenfolder is both hidden and a folder, so kFolder alone misses it and
    // kPathExistsMask finds it. Links are judged by what they lead to, so the dangling one is
    // missed even by that widest mask.
    const std::vector<Case> cases = {
        {"plain.txt", kNormalLookup, true},       {"plain.txt", kPathExistsMask, true},
        {".hidden", kNormalLookup, false},        {".hidden", kHidden, true},
        {"folder", kNormalLookup, false},         {"folder", kFolder, true},
        {".hiddenfolder", kFolder, false},        {".hiddenfolder", kPathExistsMask, true},
        {"link-to-folder", kFolder, true},        {"dangling", kPathExistsMask, false},
        {"nothing-here", kPathExistsMask, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(directoryLookup(dir / c.name, c.mask), c.found) << c.name << " mask " << c.mask;
    }
    EXPECT_FALSE(directoryLookup("", kPathExistsMask));
}

TEST(FileLocked, TellsAFreeFileFromOneAnotherProgramHolds) {
    TempDir dir;
    const std::string file = dir / "TWReport.txt";
    dir.writeFile("TWReport.txt", "header\r\n");

    EXPECT_FALSE(FileLocked(file));
    EXPECT_FALSE(FileLocked(dir / "missing.txt")) << "nothing holds a missing file";
    {
        const test::LockHolder holder(file, test::LockHolder::Kind::Flock);
        EXPECT_TRUE(FileLocked(file));
    }
    EXPECT_FALSE(FileLocked(file)) << "the lock went with the program that held it";
    {
        // On Linux an flock lock and a record lock on a local file do not see each other, so a
        // probe for one kind would miss the other; both must be reported. A record lock never
        // conflicts within its own process, which is why a separate program has to hold it.
        const test::LockHolder holder(file, test::LockHolder::Kind::RecordLock);
        EXPECT_TRUE(FileLocked(file));
    }
}

TEST(FileLocked, TroubleOfAnotherKindIsNoLock) {
    // Only another program's lock is "in use": a folder, a FIFO or a link in the file's
    // place is refused by the writer with its own reason.
    TempDir dir;
    dir.writeFile("held.txt");
    dir.makeFolder("folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("held.txt", (dir / "link").c_str()), 0);
    const test::LockHolder holder(dir / "held.txt", test::LockHolder::Kind::Flock);
    // Proves that the file behind "link" is locked at this moment. Without that, the link row
    // below could pass merely because there was no lock to find.
    ASSERT_TRUE(FileLocked(dir / "held.txt"));
    for (const char* name : {"folder", "fifo", "link"}) {
        EXPECT_FALSE(FileLocked(dir / name)) << name;
    }
}

TEST(FileLocked, SeesTheLockThisProgramHoldsWhileWriting) {
    TempDir dir;
    dir.writeFile("TWReport.txt");
    const int fd = ::open((dir / "TWReport.txt").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    {
        // The lock ends with this block while the descriptor stays open, so the last check shows
        // that the destructor gives the lock back without waiting for the close.
        const ExclusiveFileLock lock(fd);
        ASSERT_TRUE(lock.held());
        // The question is put by path, and the asker's own lock counts too: code that already
        // holds the lock gets true here and must not take that for another program.
        EXPECT_TRUE(FileLocked(dir / "TWReport.txt"));
    }
    EXPECT_FALSE(FileLocked(dir / "TWReport.txt"));
    ::close(fd);
}

TEST(FileLocked, ReadOnlyFileIsNotLocked) {
    // Permission bits do not stop root, so as root the refusal this test needs would not come
    // about.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may open any file for writing";
    }
    TempDir dir;
    dir.writeFile("readonly.txt", "", 0444);
    EXPECT_FALSE(FileLocked(dir / "readonly.txt"));
}

TEST(OpenDataFile, OpensOnlyRegularFilesAndNeverThroughALink) {
    TempDir dir;
    TempDir elsewhere;
    dir.writeFile("plain.txt", "kept\r\n");
    elsewhere.writeFile("target.txt", "kept\r\n");
    dir.makeFolder("folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    // Both links lead into a second folder, so that a write or a new file that went through one
    // would show there, where the checks after the loop look for it.
    ASSERT_EQ(::symlink((elsewhere / "target.txt").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink((elsewhere / "new.txt").c_str(), (dir / "dangling").c_str()), 0);
    // A reader of the FIFO, so that opening it for writing would succeed if it were tried.
    const int fifoReader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifoReader, 0);

    struct Case {
        const char* name;
        DataFileAccess access;
        bool opened;
        const char* reason;  // in the error's words; "" for the system's own
        int errorNumber;
    };
    const auto read = DataFileAccess::Read;
    const auto append = DataFileAccess::Append;
    // Appending to missing.txt is left out because append makes a missing file, and each row
    // expects created to be false; that case comes after the loop.
    const std::vector<Case> cases = {
        {"plain.txt", read, true, "", 0},
        {"plain.txt", append, true, "", 0},
        {"missing.txt", read, false, "", ENOENT},
        {"link", read, false, "symbolic link", ELOOP},
        {"link", append, false, "symbolic link", ELOOP},
        {"dangling", append, false, "symbolic link", ELOOP},
        {"folder", read, false, "a folder, not a file", EISDIR},
        {"folder", append, false, "a folder, not a file", EISDIR},
        {"fifo", read, false, "a FIFO, not a regular file", EINVAL},
        {"fifo", append, false, "a FIFO, not a regular file", EINVAL},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.name) + (c.access == read ? " read" : " append");
        const OpenDataFile data = openDataFile(dir / c.name, c.access);
        EXPECT_EQ(data.opened(), c.opened) << what;
        EXPECT_FALSE(data.created) << what;
        if (!c.opened) {
            ASSERT_FALSE(data.error.ok()) << what;
            EXPECT_EQ(data.error->errorNumber, c.errorNumber) << what;
            // Every text contains the empty string, so for a row with "" this passes whatever the
            // words are, and the error number and the path are what is tested.
            EXPECT_THAT(data.error->describe(), testing::HasSubstr(c.reason)) << what;
            EXPECT_THAT(data.error->describe(), testing::HasSubstr(dir / c.name)) << what;
        }
    }
    ::close(fifoReader);
    EXPECT_EQ(elsewhere.readFile("target.txt"), "kept\r\n");
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "new.txt")) << "nothing made through a link";

    const OpenDataFile made = openDataFile(dir / "new.txt", append);
    EXPECT_TRUE(made.opened());
    EXPECT_TRUE(made.created);
}

using test::FileSizeLimit;

TEST(AtomicFileWriter, ReplacesTheFileOnlyWhenEverythingWasWritten) {
    TempDir dir;
    dir.writeFile("data.txt", "old\r\n");
    {
        // writeLine adds CR LF itself, so "new" and an empty line come to "new\r\n\r\n". Until the
        // commit they are kept apart from data.txt.
        AtomicFileWriter writer(dir / "data.txt");
        writer.writeLine("new");
        writer.writeLine("");
        EXPECT_EQ(dir.readFile("data.txt"), "old\r\n") << "nothing changes before the commit";
        EXPECT_TRUE(writer.commit().ok());
    }
    EXPECT_EQ(dir.readFile("data.txt"), "new\r\n\r\n");
    {
        // Goes out of scope without a commit: the destructor has to drop the line and leave no
        // trace of it.
        AtomicFileWriter writer(dir / "data.txt");
        writer.writeLine("abandoned");
    }
    EXPECT_EQ(dir.readFile("data.txt"), "new\r\n\r\n")
        << "a writer that never commits changes nothing";
    // directory_iterator also lists names that start with a dot, so a hidden temporary file left
    // by either writer would show up here.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename());
    }
    EXPECT_EQ(names, std::vector<std::string>{"data.txt"}) << "no temporary file is left behind";
}

TEST(AtomicFileWriter, FailedWriteHalfWayLeavesTheOldFile) {
    TempDir dir;
    dir.writeFile("data.txt", "old\r\n");
    IoResult error;
    {
        const FileSizeLimit limit(4096);
        AtomicFileWriter writer(dir / "data.txt");
        const std::string line(100, 'x');
        // Each line is 100 bytes and its CR LF, so 30000 of them make 3,060,000 bytes, far past
        // the limit of 4096. The loop does not look for trouble; a write that fails anywhere on
        // the way must be remembered and handed out by commit.
        for (int i = 0; i < 30000; ++i) {
            writer.writeLine(line);
        }
        error = writer.commit();
    }
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error->errorNumber, EFBIG);
    EXPECT_EQ(dir.readFile("data.txt"), "old\r\n");
}

TEST(AtomicFileWriter, ReportsAFolderItCannotWriteIn) {
    TempDir dir;
    AtomicFileWriter writer(dir / "no-such-folder/data.txt");
    writer.writeLine("x");
    const IoResult error = writer.commit();
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error->errorNumber, ENOENT);
}

TEST(AtomicFileWriter, TemporaryNamesAreHiddenAndRecognisable) {
    // A temporary name is a dot, the name of the file, ".tmp-" and something after it. The third
    // name ends right after the dash and is refused; the fourth belongs to another file.
    EXPECT_TRUE(isTemporaryFileOf(".TWFilesSnapshot.txt.tmp-12-0-ab", "TWFilesSnapshot.txt"));
    EXPECT_FALSE(isTemporaryFileOf("TWFilesSnapshot.txt", "TWFilesSnapshot.txt"));
    EXPECT_FALSE(isTemporaryFileOf(".TWFilesSnapshot.txt.tmp-", "TWFilesSnapshot.txt"));
    EXPECT_FALSE(isTemporaryFileOf(".TWReport.txt.tmp-1", "TWFilesSnapshot.txt"));

    TempDir dir;
    dir.writeFile(".data.txt.tmp-old");
    dir.writeFile(".data.txt.tmp-young");
    dir.writeFile("data.txt");
    // The first entry is the access time, which UTIME_OMIT leaves as it is; the second sets the
    // modification time 7200 seconds, two hours, back. That age is stale, while a file made just
    // now is kept.
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 7200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / ".data.txt.tmp-old").c_str(), times, 0), 0);
    removeStaleTemporaries(dir / "data.txt");
    EXPECT_FALSE(std::filesystem::exists(dir / ".data.txt.tmp-old"));
    EXPECT_TRUE(std::filesystem::exists(dir / ".data.txt.tmp-young")) << "may be another writer's";
    EXPECT_TRUE(std::filesystem::exists(dir / "data.txt"));
}

// Gathers what LineReader gives, copying each view before the next call. The reader's error is not
// looked at, so a file that cannot be opened comes back as no lines, like an empty one.
std::vector<std::string> readLines(const std::string& path) {
    LineReader reader(path);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.next(line)) {
        lines.emplace_back(line);
    }
    return lines;
}

TEST(LineReader, EndsLinesAtCrLfLfAndLoneCr) {
    using Lines = std::vector<std::string>;
    struct Case {
        std::string content;
        Lines lines;
    };
    // A line end closes a line and does not open another: "a\rb\r" is two lines, and a last line
    // without an end still counts. The blank before CR LF belongs to the line. The lengths 10 and
    // 8 are given because a string built from the bare literal would stop at the NUL.
    const std::vector<Case> cases = {
        {"", {}},
        {"\r\n", {""}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"tab\there \r\n", {"tab\there "}},
        {std::string("nul\0byte\r\n", 10), {std::string("nul\0byte", 8)}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        dir.writeFile("lines.txt", c.content);
        EXPECT_EQ(readLines(dir / "lines.txt"), c.lines) << testing::PrintToString(c.content);
    }
}

TEST(LineReader, CrLfSplitAcrossReadsIsOneLineEnd) {
    // Reads come in 1 MiB chunks: put the CR of a CR LF on the last byte of the first chunk.
    const std::size_t chunk = 1 << 20;
    // 1,048,575 letters put the CR at offset 1,048,575, the last of the first chunk, and the LF at
    // 1,048,576, the first of the second.
    std::string content(chunk - 1, 'a');
    content += "\r\nnext\r\n";
    TempDir dir;
    dir.writeFile("long.txt", content);
    const auto lines = readLines(dir / "long.txt");
    // Taking the LF for a line end of its own would put an empty line between the two and make
    // three.
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0].size(), chunk - 1);
    EXPECT_EQ(lines[1], "next");
}

TEST(LineReader, MissingFileOrOneThroughALinkIsAnError) {
    TempDir dir;
    dir.writeFile("real.txt", "a line\r\n");
    ASSERT_EQ(::symlink("real.txt", (dir / "link.txt").c_str()), 0);
    for (const auto& [name, errorNumber] :
         {std::pair{"missing.txt", ENOENT}, {"link.txt", ELOOP}}) {
        LineReader reader(dir / name);
        std::string_view line;
        // next also returns false at the plain end of a file; error is what tells a failure from
        // that.
        EXPECT_FALSE(reader.next(line)) << name;
        ASSERT_FALSE(reader.error().ok()) << name;
        EXPECT_EQ(reader.error()->errorNumber, errorNumber) << name;
    }
}

TEST(TimestampText, IsDayMonthYearAndTwentyFourHourTime) {
    EXPECT_EQ(timestampText(test::localTime(2006, 2, 1, 10, 0)), "01/02/2006 10:00");
    // Seconds are cut off, not rounded: 23:59:59 stays 23:59 of the same day.
    EXPECT_EQ(timestampText(test::localTime(2026, 12, 18, 23, 59, 59)), "18/12/2026 23:59");
    EXPECT_EQ(timestampText(test::localTime(2026, 7, 4, 0, 5)), "04/07/2026 00:05");
}

TEST(TimestampText, IsReadBackToItsDateAndMinuteAndNothingElseIs) {
    using namespace std::chrono;
    const auto read = readTimestamp("18/12/2026 23:59");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->date, year(2026) / December / 18);
    EXPECT_EQ(read->minuteOfDay, 23 * 60 + 59);
    EXPECT_EQ(readTimestamp(timestampText(test::localTime(2024, 2, 29, 0, 0)))->date,
              year(2024) / February / 29);
    // Dates that do not exist are refused rather than carried over, so 31/02 does not become a day
    // in March. The form is strict too: two digits for the day, slashes, and nothing after the
    // minutes.
    for (const char* notOne :
         {"", "18/12/2026", "31/02/2026 10:00", "01/13/2026 10:00", "01/01/2026 24:00",
          "01/01/2026 10:60", "1/01/2026 10:00", "01-01-2026 10:00", "01/01/2026 10:00 "}) {
        EXPECT_FALSE(readTimestamp(notOne).has_value()) << notOne;
    }
}

}  // namespace
}  // namespace tw
