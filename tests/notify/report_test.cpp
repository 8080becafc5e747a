// The report file: created with its header at start-up, one block per cycle with changes,
// and no block lost to a locked file, a full disk or an Exit.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "notify/report_file.h"
#include "platform/diagnostics.h"
#include "platform/text.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using test::TempDir;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Eight tab-separated names closed by CR LF. The tests compare whole files byte for byte, so the
// space before "Period To" counts as well.
const std::string kHeader =
    "Action\tDir To\tDir From\tFile Name\tFile Extn\tPeriod From\t Period To\tParent Path\r\n";

// Rows as the classification builds them.
const std::vector<std::string> kFirstCycle = {
    "Deleted\t\t Docs\tnotes\ttxt\t01/02/2006 10:00\t01/02/2006 11:00\t/data",
    "Added\t Docs\t\tplan\tdoc\t01/02/2006 10:00\t01/02/2006 11:00\t/data",
};
const std::vector<std::string> kSecondCycle = {
    "Moved\t Work\t Docs\tplan\tdoc\t01/02/2006 11:00\t01/02/2006 12:00\t/data",
};

// Builds the exact bytes expected for one cycle: a line holding a single space, then the rows,
// with CR LF after each. Two rows therefore give three lines. Tests add the result to kHeader to
// state the whole file.
std::string block(const std::vector<std::string>& rows) {
    std::string text = " \r\n";
    for (const auto& row : rows) {
        text += row + "\r\n";
    }
    return text;
}

// Holds a flock on a file from another open file description, as another program would.
class ForeignLock {
  public:
    // A flock belongs to the open file description, so this separate open conflicts with the
    // report's own lock even inside one process. O_RDWR does not create the file, so it must exist
    // already. LOCK_NB makes a lock that is already taken fail the test instead of hanging it.
    explicit ForeignLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    ~ForeignLock() { release(); }
    // Closing the descriptor drops the lock. Setting it to -1 lets a test release early and still
    // leaves the destructor nothing to close twice.
    void release() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_;
};

// googletest builds a new fixture for each test, so the folder starts empty and the captured
// problems start with none from an earlier test.
class Report : public testing::Test {
  protected:
    std::string folder() const { return program_.path() + "/"; }
    std::string content() const { return program_.readFile("TWReport.txt"); }
    bool exists(const std::string& name) const { return std::filesystem::exists(program_ / name); }

    TempDir program_;
    ProblemCapture problems_;
};

TEST_F(Report, FirstStartGivesExactlyTheHeaderLine) {
    ReportFile report(folder());
    const ReportOutcome outcome = report.prepare();
    EXPECT_TRUE(outcome.written());
    EXPECT_EQ(report.ReportPath, program_ / "TWReport.txt");
    EXPECT_EQ(content(), kHeader);
    EXPECT_THAT(problems_.lines(), IsEmpty());
}

TEST_F(Report, ExistingFileIsLeftAsItIs) {
    // An empty file counts as existing too: prepare() leaves it empty, and its header comes only
    // with the next block.
    for (const std::string& old :
         std::vector<std::string>{"", "my own notes\r\n", kHeader + block(kFirstCycle)}) {
        program_.writeFile("TWReport.txt", old);
        ReportFile report(folder());
        EXPECT_TRUE(report.prepare().written());
        EXPECT_EQ(content(), old);
    }
}

TEST_F(Report, DeletedReportIsCreatedAgainAtTheNextStart) {
    // The temporary object is gone at the end of the statement, so each of these two statements
    // stands for one run of the program.
    ReportFile(folder()).prepare();
    std::filesystem::remove(program_ / "TWReport.txt");
    ReportFile(folder()).prepare();
    EXPECT_EQ(content(), kHeader);
}

TEST_F(Report, EachCycleAppendsOneBlockOpenedByABlankLine) {
    ReportFile report(folder());
    report.prepare();
    const ReportOutcome first = report.MakeTreewardenReport(kFirstCycle);
    const ReportOutcome second = report.MakeTreewardenReport(kSecondCycle);
    EXPECT_TRUE(first.written());
    // Blocks are counted, not rows: the first cycle has two rows and still gives 1.
    EXPECT_EQ(first.blocksWritten, 1U);
    EXPECT_TRUE(second.written());
    EXPECT_EQ(content(), kHeader + block(kFirstCycle) + block(kSecondCycle));

    // Eight fields in every row: an empty second for a deletion, an empty third for an
    // addition.
    std::vector<std::vector<std::string>> rows;
    const std::string text = content();
    for (const auto line : splitAt(text, '\n')) {
        // Splitting at LF leaves the CR on the line, so the opening line of a block shows up as "
        // \r". Skipping empty pieces also keeps size() - 1 below from wrapping round.
        if (!line.empty() && line != " \r") {
            const auto fields = splitAt(line.substr(0, line.size() - 1), '\t');
            rows.emplace_back(fields.begin(), fields.end());
        }
    }
    // The header, two rows of the first cycle and one of the second. The header is rows[0], so the
    // cycle rows start at index 1.
    ASSERT_EQ(rows.size(), 4U);
    for (const auto& fields : rows) {
        // Two tabs in a row must give an empty field: "Deleted\t\t Docs" splits into "Deleted", ""
        // and " Docs".
        EXPECT_EQ(fields.size(), 8U);
    }
    EXPECT_EQ(rows[1][0], "Deleted");
    EXPECT_EQ(rows[1][1], "");
    EXPECT_EQ(rows[1][2], " Docs");
    EXPECT_EQ(rows[2][0], "Added");
    EXPECT_EQ(rows[2][1], " Docs");
    EXPECT_EQ(rows[2][2], "");
}

TEST_F(Report, ReportDeletedWhileRunningIsCreatedAgainWithItsHeader) {
    ReportFile report(folder());
    report.prepare();
    std::filesystem::remove(program_ / "TWReport.txt");
    // The same object goes on after the removal, so the need for a header has to be found at the
    // write and not just in prepare().
    EXPECT_TRUE(report.MakeTreewardenReport(kFirstCycle).written());
    EXPECT_EQ(content(), kHeader + block(kFirstCycle));
}

// logrotate either empties the report in place (copytruncate) or moves it away and leaves
// a new empty file (create): both times the next block comes after the header.
TEST_F(Report, ReportEmptiedByRotationGetsItsHeaderBeforeTheNextBlock) {
    const std::vector<std::pair<std::string, std::function<void()>>> rotations = {
        {"copytruncate", [&] { std::filesystem::resize_file(program_ / "TWReport.txt", 0); }},
        {"create",
         [&] {
             // A writer that kept the moved file open would append to TWReport.txt.1, and the
             // content check below would fail.
             std::filesystem::rename(program_ / "TWReport.txt", program_ / "TWReport.txt.1");
             program_.writeFile("TWReport.txt", "");
         }},
    };
    for (const auto& [name, rotate] : rotations) {
        ReportFile report(folder());
        report.prepare();
        ASSERT_TRUE(report.MakeTreewardenReport(kFirstCycle).written()) << name;
        rotate();
        ASSERT_TRUE(report.MakeTreewardenReport(kSecondCycle).written()) << name;
        // The first block went away with the rotation. It had been written, so it must not come
        // back as if it were held.
        EXPECT_EQ(content(), kHeader + block(kSecondCycle)) << name;
        // A report that is not empty is never given a second header.
        ASSERT_TRUE(report.MakeTreewardenReport(kFirstCycle).written()) << name;
        EXPECT_EQ(content(), kHeader + block(kSecondCycle) + block(kFirstCycle)) << name;
        // Without this the second case would start with the rows of the first, and its content
        // check would fail.
        std::filesystem::remove(program_ / "TWReport.txt");
    }
}

TEST_F(Report, LockedFileKeepsTheBlockForTheNextTime) {
    ReportFile report(folder());
    report.prepare();
    // Taken after prepare(), which creates the file that the lock opens.
    ForeignLock lock(report.ReportPath);

    const ReportOutcome held = report.MakeTreewardenReport(kFirstCycle);
    EXPECT_EQ(held.state, ReportOutcome::State::Locked);
    EXPECT_EQ(held.blocksHeld, 1U);
    EXPECT_EQ(report.heldBlocks(), 1U);
    EXPECT_EQ(content(), kHeader);
    // Exactly one line: prepare() reported nothing, and the locked write reported once.
    EXPECT_THAT(problems_.lines(), ElementsAre(HasSubstr("in use by another program")));
    EXPECT_THAT(held.describe(report.ReportPath), HasSubstr("1 block kept for the next write"));

    lock.release();
    const ReportOutcome next = report.MakeTreewardenReport(kSecondCycle);
    EXPECT_TRUE(next.written());
    // The held block and the new one go out in the same call, the older first.
    EXPECT_EQ(next.blocksWritten, 2U);
    EXPECT_EQ(report.heldBlocks(), 0U);
    EXPECT_EQ(content(), kHeader + block(kFirstCycle) + block(kSecondCycle));
    EXPECT_FALSE(exists(".TWReport.txt.held"));
}

TEST_F(Report, BlocksHeldAtExitAreWrittenAtTheNextStart) {
    ReportFile(folder()).prepare();
    {
        // Declared before the report, so it is destroyed after it: the file stays locked for the
        // report's whole life, its destructor included.
        ForeignLock lock(program_ / "TWReport.txt");
        ReportFile report(folder());
        report.prepare();
        report.MakeTreewardenReport(kFirstCycle);
        report.MakeTreewardenReport(kSecondCycle);
        EXPECT_EQ(report.writeHeld().state, ReportOutcome::State::Locked);  // at Exit
        EXPECT_EQ(report.heldBlocks(), 2U);
    }
    EXPECT_TRUE(exists(".TWReport.txt.held"));
    EXPECT_EQ(content(), kHeader);

    ReportFile report(folder());
    // A new object knows the two blocks only from the held file, and prepare() alone writes them,
    // without waiting for a new cycle.
    const ReportOutcome outcome = report.prepare();
    EXPECT_TRUE(outcome.written());
    EXPECT_EQ(outcome.blocksWritten, 2U);
    EXPECT_EQ(content(), kHeader + block(kFirstCycle) + block(kSecondCycle));
    EXPECT_FALSE(exists(".TWReport.txt.held"));
}

TEST_F(Report, WriteThatFailsHalfWayLeavesNoPartialRow) {
    ReportFile report(folder());
    report.prepare();
    report.MakeTreewardenReport(kFirstCycle);
    const std::string before = content();
    std::vector<std::string> many(200, kSecondCycle.front());

    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with
    // EFBIG instead.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be put
    // back without privileges.
    rlimit limit = saved;
    // The block's opening line takes 3 bytes and a row 68 with its CR LF, so the first row ends at
    // byte 71 and the limit falls 29 bytes into the second.
    limit.rlim_cur = before.size() + 100;  // the disk fills up inside the second row
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const ReportOutcome failed = report.MakeTreewardenReport(many);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and signal action hold for the whole process, so both are restored before the checks,
    // which may write output of their own.
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(failed.state, ReportOutcome::State::Failed);
    ASSERT_FALSE(failed.error.ok());
    EXPECT_EQ(failed.error->errorNumber, EFBIG);
    EXPECT_EQ(failed.blocksHeld, 1U);
    // The bytes that fitted under the limit must be gone again, or the retry would append after a
    // torn row.
    EXPECT_EQ(content(), before);
    EXPECT_THAT(problems_.lines(), Contains(HasSubstr("cannot write the report file")));

    EXPECT_TRUE(report.MakeTreewardenReport(kFirstCycle).written());
    EXPECT_EQ(content(), before + block(many) + block(kFirstCycle));
}

TEST_F(Report, FolderThatCannotTakeTheFileIsReportedAndLosesNothing) {
    ReportFile report(program_ / "missing/");
    const ReportOutcome outcome = report.prepare();
    EXPECT_EQ(outcome.state, ReportOutcome::State::Failed);
    ASSERT_FALSE(outcome.error.ok());
    EXPECT_EQ(outcome.error->errorNumber, ENOENT);

    const ReportOutcome cycle = report.MakeTreewardenReport(kFirstCycle);
    EXPECT_EQ(cycle.state, ReportOutcome::State::Failed);
    // The folder does not exist, so there is no place for a held file and the block is kept in
    // memory.
    EXPECT_EQ(report.heldBlocks(), 1U);
    EXPECT_THAT(cycle.describe(report.ReportPath), HasSubstr("No such file or directory"));
}

TEST_F(Report, ReportOfTheWrongKindIsRefusedAndLosesNothing) {
    // Whoever owns the program folder puts something other than a regular file in the
    // report's place: rows are never written through a link, and nothing hangs on a FIFO.
    struct Case {
        const char* what;
        std::function<void(const std::string& path, const TempDir& elsewhere)> make;
        // Expected both in describe() and in the captured problem lines.
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"a link",
         [](const std::string& path, const TempDir& elsewhere) {
             elsewhere.writeFile("victim.txt", "theirs\r\n");
             ASSERT_EQ(::symlink((elsewhere / "victim.txt").c_str(), path.c_str()), 0);
         },
         "symbolic link"},
        {"a dangling link",
         [](const std::string& path, const TempDir& elsewhere) {
             // The target is not created here. An open that followed the link with O_CREAT would
             // make it, which the victim check below would notice.
             ASSERT_EQ(::symlink((elsewhere / "victim.txt").c_str(), path.c_str()), 0);
         },
         "symbolic link"},
        {"a FIFO",
         [](const std::string& path, const TempDir&) {
             ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
         },
         "a FIFO, not a regular file"},
        {"a folder",
         [](const std::string& path, const TempDir&) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); },
         "a folder, not a file"},
    };
    for (const Case& c : cases) {
        const TempDir program;
        const TempDir elsewhere;
        const std::string path = program / "TWReport.txt";
        c.make(path, elsewhere);
        // Noted before the report runs. It is true just for the first case, and the file must
        // neither appear nor vanish afterwards.
        const bool hadVictim = std::filesystem::exists(elsewhere / "victim.txt");
        const ProblemCapture problems;
        ReportFile report(program.path() + "/");
        const ReportOutcome prepared = report.prepare();
        EXPECT_EQ(prepared.state, ReportOutcome::State::Failed) << c.what;
        const ReportOutcome cycle = report.MakeTreewardenReport(kFirstCycle);
        EXPECT_EQ(cycle.state, ReportOutcome::State::Failed) << c.what;
        EXPECT_THAT(cycle.describe(path), HasSubstr(c.reason)) << c.what;
        // A wrong kind of file must not read like a lock, which would suggest that waiting helps.
        EXPECT_THAT(cycle.describe(path), testing::Not(HasSubstr("in use"))) << c.what;
        EXPECT_EQ(report.heldBlocks(), 1U) << c.what;
        EXPECT_THAT(problems.lines(), Contains(HasSubstr(c.reason))) << c.what;
        EXPECT_EQ(std::filesystem::exists(elsewhere / "victim.txt"), hadVictim) << c.what;
        if (hadVictim) {
            EXPECT_EQ(elsewhere.readFile("victim.txt"), "theirs\r\n") << c.what;
        }

        // Once a regular file can stand there again, the held block comes first.
        std::filesystem::remove(path);
        // prepare() failed earlier, so this one call has to create the file, write the header and
        // the held block, and then add the new block.
        EXPECT_TRUE(report.MakeTreewardenReport(kSecondCycle).written()) << c.what;
        EXPECT_EQ(program.readFile("TWReport.txt"),
                  kHeader + block(kFirstCycle) + block(kSecondCycle))
            << c.what;
    }
}

TEST_F(Report, ReadOnlyReportIsTroubleNotALock) {
    // Root passes over the permission bits, so mode 0444 would not stop the write and the test
    // would prove nothing.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write any file";
    }
    ReportFile report(folder());
    report.prepare();
    ::chmod(report.ReportPath.c_str(), 0444);
    // Permissions are checked when a file is opened, not at each write, so the refusal shows that
    // the report is opened anew after prepare().
    const ReportOutcome outcome = report.MakeTreewardenReport(kFirstCycle);
    EXPECT_EQ(outcome.state, ReportOutcome::State::Failed);
    EXPECT_THAT(outcome.describe(report.ReportPath), HasSubstr("Permission denied"));
    EXPECT_EQ(report.heldBlocks(), 1U);
}

}  // namespace
}  // namespace tw
