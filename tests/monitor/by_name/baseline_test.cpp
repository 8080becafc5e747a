// The baseline: read back from the snapshot file when it names the same directory,
// otherwise scanned and written anew.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "monitor/by_name/snapshot.h"
#include "monitor/cycle/monitor.h"
#include "monitor/scan/folder_path.h"
#include "platform/crc32.h"
#include "platform/diagnostics.h"
#include "platform/line_reader.h"
#include "support/faulty_file_system.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "support/thread_limits.h"

namespace tw {
namespace {

using test::TempDir;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

class Baseline : public testing::Test {
  protected:
    Baseline() {
        clock_.wall = test::localTime(2006, 2, 1, 10, 0);
        tree_.writeFile("Docs/notes.txt");
        tree_.writeFile("Docs/Plan.doc");
        tree_.writeFile("readme.md");
    }

    std::string snapshot() const { return program_.readFile("TWFilesSnapshot.txt"); }
    void writeSnapshot(const std::string& content) const {
        program_.writeFile("TWFilesSnapshot.txt", content);
    }
    std::string root() const { return tree_.path(); }
    std::string rootName() const { return folderOwnName(tree_.path()); }

    TempDir program_;
    TempDir tree_;
    test::FaultyFileSystem fileSystem_;
    test::ManualClock clock_;
    Monitor monitor_{program_.path() + "/", fileSystem_, clock_};
};

TEST_F(Baseline, WithoutSnapshotTheTreeIsScannedAndWritten) {
    const BaselineOutcome outcome = monitor_.PopulateList1(root());
    EXPECT_FALSE(outcome.fromSnapshot);
    EXPECT_TRUE(outcome.usable());
    EXPECT_TRUE(outcome.writeError.ok());
    EXPECT_EQ(monitor_.snapshotPath(), program_ / "TWFilesSnapshot.txt");
    EXPECT_EQ(monitor_.periodFrom(), "01/02/2006 10:00");
    EXPECT_THAT(monitor_.byName().List1, ElementsAre("notes.txt; Docs;420", "Plan.doc; Docs;420",
                                                     "readme.md; " + rootName() + ";420"));
    EXPECT_EQ(snapshot(), root() +
                              "\r\n01/02/2006 10:00\r\nnotes.txt; Docs;420\r\n"
                              "Plan.doc; Docs;420\r\nreadme.md; " +
                              rootName() + ";420\r\n");
}

TEST_F(Baseline, EmptyTreeGivesASnapshotOfTwoLines) {
    const TempDir empty;
    monitor_.PopulateList1(empty.path());
    EXPECT_THAT(monitor_.byName().List1, IsEmpty());
    EXPECT_EQ(snapshot(), empty.path() + "\r\n01/02/2006 10:00\r\n");
}

TEST_F(Baseline, SnapshotOfTheSameDirectoryIsReadBackVerbatim) {
    // Blanks on line 1 do not matter; entries are taken as they stand (even ones the tree no
    // longer has) and sorted again; line 2 is kept as text.
    writeSnapshot("  " + root() +
                  " \r\n31/12/1999 23:59\r\nzeta.txt; Z;420\r\nAlpha.txt; A;1\r\n"
                  "gone.txt; Docs;420\r\n");
    const BaselineOutcome outcome = monitor_.PopulateList1(root());
    EXPECT_TRUE(outcome.fromSnapshot);
    EXPECT_EQ(monitor_.periodFrom(), "31/12/1999 23:59");
    EXPECT_THAT(monitor_.byName().List1,
                ElementsAre("Alpha.txt; A;1", "gone.txt; Docs;420", "zeta.txt; Z;420"));
    EXPECT_THAT(snapshot(), HasSubstr("zeta.txt")) << "a snapshot that was read is not rewritten";
}

TEST_F(Baseline, SnapshotOfTheSameNameInOtherCaseIsAnotherTree) {
    // On Linux /x/Photos and /x/photos are two trees: the other one's baseline is not reused.
    std::string other = root();
    other[other.rfind("/treewarden-test") + 1] = 'T';
    writeSnapshot(other + "\r\n31/12/1999 23:59\r\nother.txt; Z;420\r\n");
    EXPECT_FALSE(monitor_.PopulateList1(root()).fromSnapshot);
    EXPECT_EQ(monitor_.byName().List1.size(), 3U);
    EXPECT_THAT(snapshot(), testing::StartsWith(root() + "\r\n01/02/2006 10:00\r\n"));
}

TEST_F(Baseline, SnapshotOfAnotherDirectoryIsReplaced) {
    writeSnapshot("/somewhere/else\r\n01/01/2000 00:00\r\nold.txt; else;420\r\n");
    const BaselineOutcome outcome = monitor_.PopulateList1(root());
    EXPECT_FALSE(outcome.fromSnapshot);
    EXPECT_EQ(monitor_.byName().List1.size(), 3U);
    EXPECT_THAT(snapshot(), testing::StartsWith(root() + "\r\n01/02/2006 10:00\r\n"));
    EXPECT_THAT(snapshot(), testing::Not(HasSubstr("old.txt")));
}

TEST_F(Baseline, LinesWithoutTheFieldsOfAnEntryAreLeftOut) {
    writeSnapshot(root() +
                  "\r\n01/01/2000 00:00\r\n\r\na.txt; A;420\r\nno fields\r\nb;c\r\n"
                  "\r\nsemi;colon.txt; B;420\n");
    const ProblemCapture problems;
    EXPECT_TRUE(monitor_.PopulateList1(root()).fromSnapshot);
    EXPECT_THAT(monitor_.byName().List1, ElementsAre("a.txt; A;420", "semi;colon.txt; B;420"));
    EXPECT_THAT(problems.lines(), ElementsAre(HasSubstr("4 lines")));
}

TEST_F(Baseline, LargeSnapshotReadOnSeveralThreadsGivesEveryLineAsOneReaderDoes) {
    // Every kind of line end, empty lines and lines without fields, over several megabytes,
    // so that the slices the threads read meet inside CR LF pairs and among them.
    std::string content = root() + "\r\n01/01/2000 00:00\r\n";
    const char* const ends[] = {"\r\n", "\n", "\r", "\r\n\r\n", "\n\r"};
    for (int i = 0; i < 200000; ++i) {
        content += (i % 97 == 0 ? "no fields " : "f") + std::to_string(i) + ".txt; D" +
                   std::to_string(i % 13) + ";420" + ends[i % 5];
    }
    content += "last.txt; D;420";  // without a line end
    writeSnapshot(content);
    const std::string path = program_ / "TWFilesSnapshot.txt";

    EntryList expected;
    std::size_t dropped = 0;
    LineReader reader(path);
    std::string_view line;
    reader.next(line);
    reader.next(line);
    while (reader.next(line)) {
        if (line.find(';') != std::string_view::npos &&
            line.find(';', line.find(';') + 1) != std::string_view::npos) {
            expected.push_back(line);
        } else {
            ++dropped;
        }
    }
    // As the commit that wrote it recorded it: a last line without its line end is read too.
    Crc32 checksum;
    checksum.add(content);
    const WrittenContent written{content.size(), checksum.value()};
    for (const unsigned cpus : {1U, 3U, 8U}) {
        const test::FewCpus few(cpus);
        const SnapshotLoad load = readSnapshot(path, root(), written);
        ASSERT_EQ(load.state, SnapshotLoad::State::Loaded);
        EXPECT_EQ(load.entries, expected) << cpus << " CPUs";
        EXPECT_EQ(load.droppedLines, dropped) << cpus << " CPUs";
    }
}

TEST_F(Baseline, TruncatedSnapshotIsNotTrusted) {
    for (const std::string& content : {std::string(), root(), root() + "\r\n"}) {
        writeSnapshot(content);
        const ProblemCapture problems;
        const BaselineOutcome outcome = monitor_.PopulateList1(root());
        EXPECT_FALSE(outcome.fromSnapshot) << testing::PrintToString(content);
        EXPECT_EQ(monitor_.byName().List1.size(), 3U);
        EXPECT_THAT(snapshot(), testing::StartsWith(root() + "\r\n01/02/2006 10:00\r\nnotes.txt"));
    }
}

// A snapshot that is not what the last cycle wrote is never trusted while the commit record
// says what that was, however whole it looks: cut at a line end, edited, or put back. Without
// the record (removed so that a snapshot put back on purpose is read) only one that is
// plainly not whole is refused.
TEST_F(Baseline, SnapshotCutShortOrChangedIsNotTrusted) {
    for (int i = 0; i < 20; ++i) {
        tree_.writeFile("More/file" + std::to_string(i) + ".txt");
    }
    ASSERT_FALSE(monitor_.PopulateList1(root()).fromSnapshot);
    const std::string whole = snapshot();
    const std::string record = program_.readFile(".TWCommit");
    const std::size_t line2 = whole.find("\r\n") + 2;
    const std::size_t line4 = whole.find("\r\n", whole.find("\r\n", line2) + 2) + 2;
    const std::string notWritten = "is not the one the last cycle wrote";
    struct Case {
        const char* what;
        std::string content;
        const char* withoutRecord;  // what is said once the record is removed; "" when the
                                    // snapshot is read then
    };
    const std::vector<Case> cases = {
        {"cut inside line 2", whole.substr(0, line2 + 5), "its last line has no line end"},
        {"cut inside line 2, with a line end", whole.substr(0, line2 + 5) + "\r\n",
         "its second line is not the time"},
        {"cut inside an entry", whole.substr(0, line4 - 4), "its last line has no line end"},
        {"cut at the end of its first entry", whole.substr(0, line4), ""},
        {"cut at the end of its last but one entry",
         whole.substr(0, whole.rfind("\r\n", whole.size() - 3) + 2), ""},
        {"with an entry added by hand", whole + "hand.txt; Docs;420\r\n", ""},
    };
    for (const bool recorded : {true, false}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (recorded ? "" : ", no record");
            writeSnapshot(c.content);
            if (recorded) {
                program_.writeFile(".TWCommit", record);
            } else {
                std::filesystem::remove(program_ / ".TWCommit");
            }
            clock_.advance(std::chrono::hours(1));
            const ProblemCapture problems;
            Monitor restarted(program_.path() + "/", fileSystem_, clock_);
            const BaselineOutcome outcome = restarted.PopulateList1(root());
            const std::string said = recorded ? notWritten : c.withoutRecord;
            if (said.empty()) {
                EXPECT_TRUE(outcome.fromSnapshot) << what;
                EXPECT_THAT(problems.lines(), IsEmpty()) << what;
                continue;
            }
            EXPECT_FALSE(outcome.fromSnapshot) << what;
            EXPECT_THAT(problems.lines(),
                        ElementsAre(AllOf(HasSubstr(said), HasSubstr("a new baseline is taken"))))
                << what;
            EXPECT_EQ(outcome.distrust, problems.lines().front()) << what;
            EXPECT_EQ(restarted.byName().List1.size(), 23U)
                << what << ": no entry left out, none 'added'";
        }
    }
}

TEST_F(Baseline, UnreadableSnapshotIsNotTrusted) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads a file whatever its mode";
    }
    writeSnapshot(root() + "\r\n01/01/2000 00:00\r\n");
    ::chmod((program_ / "TWFilesSnapshot.txt").c_str(), 0);
    const ProblemCapture problems;
    EXPECT_FALSE(monitor_.PopulateList1(root()).fromSnapshot);
    EXPECT_EQ(monitor_.byName().List1.size(), 3U);
    EXPECT_THAT(problems.lines(), ElementsAre(HasSubstr("cannot read the snapshot")));
}

TEST_F(Baseline, SnapshotOfTheWrongKindIsNotReadButReplaced) {
    // A link to a snapshot of this very tree: whoever put it there chose what it says.
    const TempDir elsewhere;
    const std::string planted = root() + "\r\n31/12/1999 23:59\r\nplanted.txt; Docs;420\r\n";
    elsewhere.writeFile("planted.txt", planted);
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"a link",
         [&](const std::string& path) {
             ASSERT_EQ(::symlink((elsewhere / "planted.txt").c_str(), path.c_str()), 0);
         },
         "symbolic link"},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
         "a FIFO, not a regular file"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(program_ / "TWFilesSnapshot.txt");
        c.make(program_ / "TWFilesSnapshot.txt");
        const ProblemCapture problems;
        EXPECT_FALSE(monitor_.PopulateList1(root()).fromSnapshot) << c.what;
        EXPECT_THAT(problems.lines(), ElementsAre(HasSubstr(c.reason))) << c.what;
        EXPECT_EQ(monitor_.byName().List1.size(), 3U) << c.what;
        EXPECT_TRUE(std::filesystem::is_regular_file(
            std::filesystem::symlink_status(program_ / "TWFilesSnapshot.txt")))
            << c.what << " is replaced by the new snapshot itself";
        EXPECT_EQ(elsewhere.readFile("planted.txt"), planted);
    }
}

TEST_F(Baseline, FailedWriteKeepsTheOldSnapshotAndSaysSo) {
    const std::string old = "/somewhere/else\r\n01/01/2000 00:00\r\n";
    writeSnapshot(old);
    for (int i = 0; i < 200; ++i) {
        tree_.writeFile("many/file-with-a-long-name-" + std::to_string(i) + ".txt");
    }
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = 1024;  // as a disk that fills up half-way through
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const ProblemCapture problems;
    const BaselineOutcome outcome = monitor_.PopulateList1(root());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    ASSERT_FALSE(outcome.writeError.ok());
    EXPECT_EQ(outcome.writeError->errorNumber, EFBIG);
    EXPECT_EQ(snapshot(), old);
    EXPECT_EQ(monitor_.byName().List1.size(), 203U) << "the baseline in memory is still the scan";
    EXPECT_THAT(problems.lines(), ElementsAre(HasSubstr("cannot write the snapshot")));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(program_.path())) {
        ++files;
    }
    EXPECT_EQ(files, 1U) << "no temporary file is left behind";
}

TEST_F(Baseline, TreeThatCannotBeOpenedWritesNoSnapshot) {
    const std::string old = "/somewhere/else\r\n01/01/2000 00:00\r\n";
    writeSnapshot(old);
    fileSystem_.failOpen(root(), EACCES);
    const ProblemCapture problems;
    const BaselineOutcome outcome = monitor_.PopulateList1(root());
    EXPECT_FALSE(outcome.usable());
    ASSERT_TRUE(outcome.scan.rootError);
    EXPECT_EQ(outcome.scan.rootError->errorNumber, EACCES);
    EXPECT_THAT(monitor_.byName().List1, IsEmpty());
    EXPECT_EQ(snapshot(), old);
}

TEST_F(Baseline, StoppedScanWritesNoSnapshot) {
    std::stop_source stop;
    stop.request_stop();
    monitor_.setStop(stop.get_token());
    const BaselineOutcome outcome = monitor_.PopulateList1(root());
    EXPECT_TRUE(outcome.scan.cancelled);
    EXPECT_FALSE(outcome.usable());
    EXPECT_FALSE(std::filesystem::exists(program_ / "TWFilesSnapshot.txt"));
}

TEST_F(Baseline, ScanAddsToTheChosenListWithoutClearingIt) {
    const TempDir other;
    other.writeFile("Z/zzz.txt");
    monitor_.ScanDirectoryTree(other.path(), 2);
    monitor_.ScanDirectoryTree(root(), 2);
    EXPECT_EQ(monitor_.byName().List2.size(), 4U);
    EXPECT_EQ(monitor_.byName().List2.back(), "zzz.txt; Z;420");
    EXPECT_THAT(monitor_.byName().List1, IsEmpty());

    MonitorInputs inputs;
    inputs.skipText = " " + root() + "/Docs;" + root() + "/x ";
    monitor_.useInputs(inputs);
    monitor_.ScanDirectoryTree(root(), 1);
    EXPECT_THAT(monitor_.byName().List1, ElementsAre("readme.md; " + rootName() + ";420"));
    EXPECT_THAT(monitor_.skipDirs(), ElementsAre(root() + "/Docs", root() + "/x"));

    inputs.skipText = "  ";  // skips nothing, and leaves SkipDirs as it was
    monitor_.useInputs(inputs);
    monitor_.ScanDirectoryTree(root(), 2);
    EXPECT_EQ(monitor_.byName().List2.size(), 7U);
    EXPECT_THAT(monitor_.skipDirs(), ElementsAre(root() + "/Docs", root() + "/x"));
}

}  // namespace
}  // namespace tw
