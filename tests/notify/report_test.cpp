// The report file: created with its header at start-up, one block per cycle with changes,
// and no block lost to a locked file, a full disk or an Exit.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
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
    explicit ForeignLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    ~ForeignLock() { release(); }
    void release() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_;
};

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
    for (const std::string& old :
         std::vector<std::string>{"", "my own notes\r\n", kHeader + block(kFirstCycle)}) {
        program_.writeFile("TWReport.txt", old);
        ReportFile report(folder());
        EXPECT_TRUE(report.prepare().written());
        EXPECT_EQ(content(), old);
    }
}

TEST_F(Report, DeletedReportIsCreatedAgainAtTheNextStart) {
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
    EXPECT_EQ(first.blocksWritten, 1U);
    EXPECT_TRUE(second.written());
    EXPECT_EQ(content(), kHeader + block(kFirstCycle) + block(kSecondCycle));

    // Eight fields in every row: an empty second for a deletion, an empty third for an
    // addition.
    std::vector<std::vector<std::string>> rows;
    const std::string text = content();
    for (const auto line : splitAt(text, '\n')) {
        if (!line.empty() && line != " \r") {
            const auto fields = splitAt(line.substr(0, line.size() - 1), '\t');
            rows.emplace_back(fields.begin(), fields.end());
        }
    }
    ASSERT_EQ(rows.size(), 4U);
    for (const auto& fields : rows) {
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
    EXPECT_TRUE(report.MakeTreewardenReport(kFirstCycle).written());
    EXPECT_EQ(content(), kHeader + block(kFirstCycle));
}

TEST_F(Report, LockedFileKeepsTheBlockForTheNextTime) {
    ReportFile report(folder());
    report.prepare();
    ForeignLock lock(report.ReportPath);

    const ReportOutcome held = report.MakeTreewardenReport(kFirstCycle);
    EXPECT_EQ(held.state, ReportOutcome::State::Locked);
    EXPECT_EQ(held.blocksHeld, 1U);
    EXPECT_EQ(report.heldBlocks(), 1U);
    EXPECT_EQ(content(), kHeader);
    EXPECT_THAT(problems_.lines(), ElementsAre(HasSubstr("in use by another program")));
    EXPECT_THAT(held.describe(report.ReportPath), HasSubstr("1 block kept for the next write"));

    lock.release();
    const ReportOutcome next = report.MakeTreewardenReport(kSecondCycle);
    EXPECT_TRUE(next.written());
    EXPECT_EQ(next.blocksWritten, 2U);
    EXPECT_EQ(report.heldBlocks(), 0U);
    EXPECT_EQ(content(), kHeader + block(kFirstCycle) + block(kSecondCycle));
    EXPECT_FALSE(exists(".TWReport.txt.held"));
}

TEST_F(Report, BlocksHeldAtExitAreWrittenAtTheNextStart) {
    ReportFile(folder()).prepare();
    {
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
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = before.size() + 100;  // the disk fills up inside the second row
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const ReportOutcome failed = report.MakeTreewardenReport(many);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(failed.state, ReportOutcome::State::Failed);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->errorNumber, EFBIG);
    EXPECT_EQ(failed.blocksHeld, 1U);
    EXPECT_EQ(content(), before);
    EXPECT_THAT(problems_.lines(), Contains(HasSubstr("cannot write the report file")));

    EXPECT_TRUE(report.MakeTreewardenReport(kFirstCycle).written());
    EXPECT_EQ(content(), before + block(many) + block(kFirstCycle));
}

TEST_F(Report, FolderThatCannotTakeTheFileIsReportedAndLosesNothing) {
    ReportFile report(program_ / "missing/");
    const ReportOutcome outcome = report.prepare();
    EXPECT_EQ(outcome.state, ReportOutcome::State::Failed);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->errorNumber, ENOENT);

    const ReportOutcome cycle = report.MakeTreewardenReport(kFirstCycle);
    EXPECT_EQ(cycle.state, ReportOutcome::State::Failed);
    EXPECT_EQ(report.heldBlocks(), 1U);
    EXPECT_THAT(cycle.describe(report.ReportPath), HasSubstr("No such file or directory"));
}

}  // namespace
}  // namespace tw
