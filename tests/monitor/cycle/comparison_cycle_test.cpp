// The comparison cycle through the core, on real trees, with a clock the test moves.
#include "monitor/cycle/comparison_cycle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "monitor/cycle/polling_period.h"
#include "monitor/cycle/unprinted_lines.h"
#include "platform/diagnostics.h"
#include "support/cycle_rig.h"
#include "support/faulty_file_system.h"
#include "support/file_size_limit.h"
#include "support/lock_holder.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using Lines = std::vector<std::string>;

TEST(PollingPeriod, IsDueOnceAWholePeriodHasPassed) {
    PollingPeriod period;
    // Time points are counted from here, so the offsets below read as seconds since the period
    // began.
    const auto start = PeriodClock::time_point{} + 1000s;
    period.begin(start, 60s);
    EXPECT_FALSE(period.elapsed(start));
    EXPECT_FALSE(period.elapsed(start + 59s));
    // 59,999 ms is cut down to 59 whole seconds, one short of the 60 required.
    EXPECT_FALSE(period.elapsed(start + 59999ms)) << "whole seconds are counted";
    EXPECT_TRUE(period.elapsed(start + 60s));
    // Asking does not start a new period: it is still due three hours later, until restart() is
    // called.
    EXPECT_TRUE(period.elapsed(start + 3h));
    // The length of 60 seconds stays as begin() set it. Only the starting point moves, so the next
    // period is due at 121 seconds and not at 120.
    period.restart(start + 61s);
    EXPECT_FALSE(period.elapsed(start + 120s)) << "the next period runs from the restart";
    EXPECT_TRUE(period.elapsed(start + 121s));
}

// Every test starts at 01/02/2006 10:00 with three files in the watched tree. The snapshot and the
// report lie in a second folder, program_, so writing them does not change the tree that is
// scanned. PopulateList1 takes the baseline and is left to the tests, since some of them first
// prepare the tree or make reading it fail.
class Cycle : public testing::Test, protected test::CycleRig {
  protected:
    Cycle() {
        clock_.wall = test::localTime(2006, 2, 1, 10, 0);
        tree_.writeFile("Docs/notes.txt");
        tree_.writeFile("Docs/plan.doc");
        tree_.writeFile("Photos/beach.jpg");
        monitor_.useInputs(test::inputsFor(root()));
        report_.prepare();
    }

    std::string root() const { return tree_.path(); }
    std::string snapshot() const { return program_.readFile("TWFilesSnapshot.txt"); }
    std::string reportText() const { return program_.readFile("TWReport.txt"); }

    // The baseline of a start of monitoring, then an hour later one cycle.
    CycleOutcome startThenCycle() {
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns an outcome.
        EXPECT_TRUE(monitor_.PopulateList1(root()).usable());
        return cycleIn(1h);
    }
    CycleOutcome cycleIn(std::chrono::seconds later) {
        // The clock moves before the comparison, so the time reached here is the end of the
        // monitoring period that the cycle reports.
        clock_.advance(later);
        return monitor_.CompareLists(report_, mail_);
    }
};

// A name with a line break cannot stand in the report by name: the cycle's outcome counts the
// files passed over, for the tray's tip. The precise report tracks them, and passes over none.
TEST_F(Cycle, FilesWhoseNamesHoldALineBreakAreCountedByNameOnly) {
    tree_.writeFile("Docs/line\nbreak.txt");
    // The break is in the folder's name here, and each file inside counts: two from this folder
    // and one from Docs make the three expected below.
    tree_.writeFile("odd\rfolder/a.txt");
    tree_.writeFile("odd\rfolder/b.txt");
    for (const bool precise : {false, true}) {
        monitor_.useInputs(test::inputsFor(root(), precise));
        const ProblemCapture problems;
        EXPECT_EQ(startThenCycle().lineBreakFiles, precise ? 0U : 3U) << precise;
    }
}

// For a program that prints the lines, they wait beside the commit record from the cycle's
// commit until it has printed them, so that a start after a kill can print them.
TEST_F(Cycle, TheLinesOfACycleWaitWithItsCommitUntilTheyArePrinted) {
    // Set before the cycle runs, because the lines are stored when the cycle commits.
    monitor_.keepLinesUntilPrinted(true);
    ASSERT_TRUE(monitor_.PopulateList1(root()).usable());
    tree_.writeFile("Photos/sea.jpg");
    ASSERT_TRUE(cycleIn(1h).changed());
    const auto left = readUnprintedLines(program_.path() + "/");
    ASSERT_TRUE(left);
    // The notice carries the time of the cycle that left the lines: the start at 10:00 plus one
    // hour.
    EXPECT_EQ(left->notice(),
              "finishing the check of 01/02/2006 11:00 that was cut short: its changes follow");
    std::string expected;
    for (const std::string& line : monitor_.changes().List3.toVector()) {
        expected += line + "\n";
    }
    EXPECT_EQ(left->lines, expected);
    // Forgetting is a step of its own. Reading the lines does not remove them, so they stay until
    // the printing program says that it is done.
    forgetUnprintedLines(program_.path() + "/");
    EXPECT_FALSE(readUnprintedLines(program_.path() + "/"));
    EXPECT_EQ(cycleIn(1h).result, CycleOutcome::Result::NoChanges);
    EXPECT_FALSE(readUnprintedLines(program_.path() + "/")) << "a cycle without changes left lines";
}

TEST_F(Cycle, NoChangeReportsNothingButMovesTheSnapshotOn) {
    const std::string header = reportText();
    const CycleOutcome outcome = startThenCycle();
    EXPECT_EQ(outcome.result, CycleOutcome::Result::NoChanges);
    EXPECT_THAT(monitor_.changes().List3, IsEmpty());
    EXPECT_THAT(monitor_.changes().List4, IsEmpty());
    EXPECT_EQ(reportText(), header);
    EXPECT_THAT(mails_, IsEmpty());
    // The snapshot opens with the root and the time it was taken, in lines ending in CR LF. The
    // time moves from 10:00 to 11:00 even without a change, so the next report covers only the
    // time since this check.
    EXPECT_THAT(snapshot(), testing::StartsWith(root() + "\r\n01/02/2006 11:00\r\n"));
    EXPECT_EQ(monitor_.periodFrom(), "01/02/2006 11:00");
}

TEST_F(Cycle, OneDeletedFileGivesThreeLinesARowAMailAndANewBaseline) {
    ASSERT_TRUE(monitor_.PopulateList1(root()).usable());
    std::filesystem::remove(tree_ / "Docs/notes.txt");
    const CycleOutcome outcome = cycleIn(1h);

    // Two heading lines come before the changes, and the mail gets the same three lines as List3.
    const Lines expected = {"Report for Directory: " + root(),
                            "Monitoring Period: Between 01/02/2006 10:00 and 01/02/2006 11:00:",
                            "Deleted: notes.txt From  Docs"};
    EXPECT_EQ(outcome.result, CycleOutcome::Result::Changes);
    EXPECT_EQ(monitor_.changes().List3, expected);
    EXPECT_THAT(mails_, ElementsAre(expected));
    EXPECT_TRUE(outcome.report.written());
    // A line holding a single blank sets the block off from what precedes it. The second field of
    // the row is empty because a deletion has no target folder.
    EXPECT_THAT(reportText(), testing::EndsWith("\r\n \r\nDeleted\t\t Docs\tnotes\ttxt\t01/02/2006 "
                                                "10:00\t01/02/2006 11:00\t" +
                                                root() + "\r\n"));
    EXPECT_EQ(snapshot(), root() +
                              "\r\n01/02/2006 11:00\r\nbeach.jpg; Photos;420\r\n"
                              "plan.doc; Docs;420\r\n");
    // After the snapshot is rewritten the baseline is read back from it, so both lists are equal
    // and the next cycle starts from what is on disk.
    EXPECT_TRUE(outcome.baseline.fromSnapshot);
    EXPECT_EQ(monitor_.byName().List1, monitor_.byName().List2);
    EXPECT_EQ(cycleIn(1h).result, CycleOutcome::Result::NoChanges) << "the change is reported once";
}

TEST_F(Cycle, MailIsSentOnlyWhenAsked) {
    ASSERT_TRUE(monitor_.PopulateList1(root()).usable());
    tree_.writeFile("Docs/new.txt");
    // Without a mail function the comparison still runs in full; only the sending is left out.
    const CycleOutcome outcome = monitor_.CompareLists(report_, nullptr);
    EXPECT_TRUE(outcome.changed());
    EXPECT_FALSE(outcome.mailSent);
}

TEST_F(Cycle, ChangesMadeWhileStoppedAreReportedAfterTheNextStart) {
    ASSERT_TRUE(monitor_.PopulateList1(root()).usable());
    // The program ends; meanwhile a file is moved and one is added; two hours later it starts.
    std::filesystem::rename(tree_ / "Photos/beach.jpg", tree_ / "Docs/beach.jpg");
    tree_.writeFile("Photos/sunset.png");
    clock_.advance(2h);
    // A second monitor on the same data folder stands for the restarted program. It shares no
    // memory with the first, so it knows the old state only through the snapshot.
    Monitor restarted(program_.path() + "/", fileSystem_, clock_);
    restarted.useInputs(test::inputsFor(root()));
    // The baseline has to come from the snapshot. One taken by a new scan would already contain
    // the moved and the added file, and nothing would be reported.
    ASSERT_TRUE(restarted.PopulateList1(root()).fromSnapshot);
    clock_.advance(1min);

    const CycleOutcome outcome = restarted.CompareLists(report_, mail_);
    // The period begins at the snapshot's 10:00, not at the restart, and ends at 12:01 after two
    // hours and a minute. The addition precedes the move because additions are written before
    // moves, whatever the names.
    EXPECT_THAT(
        restarted.changes().List3,
        ElementsAre(HasSubstr("Report for Directory"),
                    "Monitoring Period: Between 01/02/2006 10:00 and 01/02/2006 12:01:",
                    "Added: sunset.png To  Photos", "Moved: beach.jpg From  Photos To  Docs"));
    EXPECT_TRUE(outcome.changed());
}

TEST_F(Cycle, LockedSnapshotIsNotRewrittenAndTheChangeComesAgain) {
    ASSERT_TRUE(monitor_.PopulateList1(root()).usable());
    const std::string before = snapshot();
    tree_.writeFile("Docs/new.txt");
    {
        // The lock lasts until the end of this block, so the cycle after it can write again.
        const test::LockHolder lock(program_ / "TWFilesSnapshot.txt");
        const CycleOutcome outcome = cycleIn(1h);
        EXPECT_TRUE(outcome.changed());
        EXPECT_TRUE(outcome.snapshotLocked);
        EXPECT_EQ(snapshot(), before);
        // With the period still starting at 10:00, the next cycle compares with the same baseline
        // as this one. That is why new.txt is reported again, and mailed a second time.
        EXPECT_EQ(monitor_.periodFrom(), "01/02/2006 10:00") << "the old baseline was reloaded";
    }
    const CycleOutcome again = cycleIn(1h);
    EXPECT_THAT(monitor_.changes().List3, testing::Contains("Added: new.txt To  Docs"));
    EXPECT_FALSE(again.snapshotLocked);
    EXPECT_EQ(mails_.size(), 2U);
}

TEST_F(Cycle, ReadOnlySnapshotInAWritableFolderIsReplaced) {
    // Permission bits do not stop root, so the read-only mode set below would have no effect.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write any file";
    }
    ASSERT_TRUE(monitor_.PopulateList1(root()).usable());
    ::chmod((program_ / "TWFilesSnapshot.txt").c_str(), 0444);
    tree_.writeFile("Docs/new.txt");
    const CycleOutcome outcome = cycleIn(1h);
    EXPECT_TRUE(outcome.changed());
    // A snapshot in use is left alone and its change comes again, as the locked case shows.
    // Read-only permission must not be taken for that, or the same change would be reported in
    // every cycle.
    EXPECT_FALSE(outcome.snapshotLocked) << "a read-only file is not one in use";
    EXPECT_TRUE(outcome.snapshotError.ok());
    EXPECT_THAT(snapshot(), HasSubstr("new.txt; Docs;420"));
    EXPECT_EQ(cycleIn(1h).result, CycleOutcome::Result::NoChanges) << "reported once";
}

TEST_F(Cycle, LockedReportLosesNoBlockAndTheMailStillGoes) {
    ASSERT_TRUE(monitor_.PopulateList1(root()).usable());
    const std::string header = reportText();
    tree_.writeFile("Docs/first.txt");
    {
        const test::LockHolder lock(program_ / "TWReport.txt");
        const CycleOutcome outcome = cycleIn(1h);
        // The lock stops only the report file. The mail goes out in this cycle, while the block is
        // held for a later one.
        EXPECT_EQ(outcome.report.state, ReportOutcome::State::Locked);
        EXPECT_EQ(reportText(), header);
        EXPECT_EQ(mails_.size(), 1U);
    }
    tree_.writeFile("Docs/second.txt");
    // This cycle writes two blocks, the one held since the lock and its own. Their order in the
    // file is checked below by position.
    const CycleOutcome outcome = cycleIn(1h);
    EXPECT_TRUE(outcome.report.written());
    const std::string text = reportText();
    const auto first = text.find("Added\t Docs\t\tfirst\ttxt");
    const auto second = text.find("Added\t Docs\t\tsecond\ttxt");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second) << "the held block comes first";
}

TEST_F(Cycle, RootThatVanishesHoldsTheCycleBackUntilItReturns) {
    ASSERT_TRUE(monitor_.PopulateList1(root()).usable());
    const std::string before = snapshot();
    const EntryList baseline = monitor_.byName().List1;
    // The new name lies beside the old one, so the tree disappears and returns by plain renames
    // with its files intact.
    const std::string away = root() + "-unmounted";
    std::filesystem::rename(root(), away);

    // A missing root must not be read as an empty tree, which would report all three files as
    // deleted. The cycle leaves snapshot, baseline and mail untouched.
    CycleOutcome outcome = cycleIn(1h);
    EXPECT_EQ(outcome.result, CycleOutcome::Result::HeldBack);
    EXPECT_THAT(outcome.heldBackReason, HasSubstr("No such file or directory"));
    EXPECT_THAT(monitor_.changes().List3, IsEmpty());
    EXPECT_THAT(mails_, IsEmpty());
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(monitor_.byName().List1, baseline);
    EXPECT_THAT(problems_.lines(), testing::Contains(HasSubstr("nothing reported")));

    std::filesystem::remove(away + "/Docs/plan.doc");  // changed while it was away
    std::filesystem::rename(away, root());
    // The cycle held back at 11:00 did not move the period, so this one runs from 10:00 to 12:00
    // and still finds what changed in between.
    outcome = cycleIn(1h);
    EXPECT_THAT(monitor_.changes().List3,
                ElementsAre(HasSubstr("Report for Directory"),
                            "Monitoring Period: Between 01/02/2006 10:00 and 01/02/2006 12:00:",
                            "Deleted: plan.doc From  Docs"));
}

TEST_F(Cycle, FolderThatBecomesUnreadableIsNeverReportedDeleted) {
    tree_.writeFile("Shared/budget.xlsx");
    tree_.writeFile("Shared/minutes.doc");
    ASSERT_TRUE(monitor_.PopulateList1(root()).usable());
    const std::string before = snapshot();
    // Only the opening of the folder fails; its files remain on disk. A scan that took the failure
    // for an empty folder would report both files as deleted.
    fileSystem_.failOpen(root() + "/Shared", EACCES);  // the share went down

    CycleOutcome outcome = cycleIn(1h);
    EXPECT_EQ(outcome.result, CycleOutcome::Result::HeldBack);
    EXPECT_THAT(outcome.heldBackReason, HasSubstr(root() + "/Shared"));
    EXPECT_EQ(snapshot(), before);

    // It stays down: monitoring goes on, its files keep their entries, other changes come.
    tree_.writeFile("Docs/new.txt");
    // The same failure holds back one cycle only. From the second on, the entries of the
    // unreadable folder are carried over from the baseline, so other changes can be reported
    // without false deletions.
    outcome = cycleIn(1h);
    EXPECT_TRUE(outcome.changed());
    EXPECT_THAT(monitor_.changes().List3,
                ElementsAre(HasSubstr("Report for Directory"), HasSubstr("Monitoring Period"),
                            "Added: new.txt To  Docs"));
    EXPECT_THAT(monitor_.byName().List1, testing::Contains("budget.xlsx; Shared;420"));

    // Back again, with one file gone meanwhile: that one is reported, once.
    fileSystem_.clearFailures();
    // Removed after the folder became readable again. The carried entry of minutes.doc is what
    // lets the next cycle see this as a deletion.
    std::filesystem::remove(tree_ / "Shared/minutes.doc");
    outcome = cycleIn(1h);
    EXPECT_THAT(monitor_.changes().List3,
                ElementsAre(HasSubstr("Report for Directory"), HasSubstr("Monitoring Period"),
                            "Deleted: minutes.doc From  Shared"));
}

TEST_F(Cycle, FolderMovedWhileTheScanRunsGivesNoFalseLines) {
    tree_.writeFile("Photos/2024/a.jpg");
    tree_.writeFile("Photos/2024/b.jpg");
    ASSERT_TRUE(monitor_.PopulateList1(root()).usable());
    // The folder moves between Photos and Docs just before it is opened, `moves` times.
    int moves = 0;
    // The hook runs just before a folder is listed, so the path vanishes between being found and
    // being opened. It holds `moves` by reference, which lets the test set a new number before
    // each cycle.
    fileSystem_.beforeListing([&](const std::string& path) {
        const bool inPhotos = path == root() + "/Photos/2024";
        if ((inPhotos || path == root() + "/Docs/2024") && moves > 0) {
            // Counted down before the rename, so the number set by the test is the number of
            // renames made.
            --moves;
            std::filesystem::rename(path, root() + (inPhotos ? "/Docs/2024" : "/Photos/2024"));
        }
    });

    moves = 1;
    CycleOutcome outcome = cycleIn(1h);
    // An entry names only the innermost folder, so a.jpg in Photos/2024 and in Docs/2024 gives the
    // same one, and the move itself is no change by name.
    EXPECT_EQ(outcome.result, CycleOutcome::Result::NoChanges) << testing::PrintToString(
        monitor_.changes().List3);  // its files are where they were, by name and folder

    const std::string before = snapshot();
    // Far more moves than the scan has patience for, so it gives up and the cycle is held back
    // instead of reporting files it missed.
    moves = 1000;  // moved to and fro all the time
    outcome = cycleIn(1h);
    EXPECT_EQ(outcome.result, CycleOutcome::Result::HeldBack);
    EXPECT_THAT(outcome.heldBackReason, HasSubstr("kept changing while it was read"));
    EXPECT_THAT(monitor_.changes().List3, IsEmpty());
    EXPECT_THAT(mails_, IsEmpty());
    EXPECT_EQ(snapshot(), before);

    moves = 0;  // it holds still again
    EXPECT_EQ(cycleIn(1h).result, CycleOutcome::Result::NoChanges);
}

TEST_F(Cycle, DiskThatTakesTheBlockButNotTheSnapshotWritesTheBlockOnce) {
    // Each of these entries takes about 40 bytes in the snapshot, as in
    // "file-with-a-long-name-0.txt; Many;420" with its line end. Together they need nearly 8,000
    // bytes, well above the limit of 4,096 set below.
    for (int i = 0; i < 200; ++i) {
        tree_.writeFile("Many/file-with-a-long-name-" + std::to_string(i) + ".txt");
    }
    ASSERT_TRUE(monitor_.PopulateList1(root()).usable());
    const std::string header = reportText();
    tree_.writeFile("Docs/new.txt");
    {
        // A report block of a few hundred bytes fits; a snapshot of 200 entries does not.
        const test::FileSizeLimit disk(4096);
        // Two failing cycles, since a block written before the snapshot is known to fit would be
        // repeated each time the snapshot fails.
        for (int cycle = 0; cycle < 2; ++cycle) {
            const CycleOutcome outcome = cycleIn(1h);
            EXPECT_EQ(outcome.result, CycleOutcome::Result::HeldBack);
            // An assertion that ends the test, because the error is dereferenced in the next line.
            // EFBIG is what a write beyond the process's file size limit gives.
            ASSERT_FALSE(outcome.snapshotError.ok());
            EXPECT_EQ(outcome.snapshotError->errorNumber, EFBIG);
            EXPECT_THAT(outcome.heldBackReason, HasSubstr("cannot rewrite the snapshot"));
            EXPECT_EQ(reportText(), header) << "no block while the snapshot cannot follow it";
            EXPECT_THAT(mails_, IsEmpty());
        }
    }
    EXPECT_TRUE(cycleIn(1h).changed());
    EXPECT_THAT(monitor_.changes().List3, testing::Contains("Added: new.txt To  Docs"));
    EXPECT_EQ(cycleIn(1h).result, CycleOutcome::Result::NoChanges);
    const std::string text = reportText();
    // Equal first and last positions rule out a second copy of the row, although three cycles saw
    // the same new file.
    EXPECT_EQ(text.find("new\ttxt"), text.rfind("new\ttxt")) << "one block, once";
    EXPECT_EQ(mails_.size(), 1U);
}

TEST_F(Cycle, FolderThatStaysUnreadableHoldsBackOneCycleAcrossRuns) {
    tree_.writeFile("Shared/budget.xlsx");
    tree_.writeFile("Private/secret.txt");
    fileSystem_.failOpen(root() + "/Private", EACCES);  // unreadable from the start
    ASSERT_TRUE(monitor_.PopulateList1(root()).usable());
    // Each run is a new monitor on the same data folder, as each treewarden-cli check is.
    const auto nextRun = [&] {
        auto run = std::make_unique<Monitor>(program_.path() + "/", fileSystem_, clock_);
        run->useInputs(test::inputsFor(root()));
        // Each run starts from the snapshot with a new object. That a folder has already held back
        // one cycle must therefore be known from the data folder, as no memory lasts from one run
        // to the next.
        EXPECT_TRUE(run->PopulateList1(root()).fromSnapshot);
        clock_.advance(1h);
        return run;
    };
    auto run = nextRun();
    // Private was already unreadable when the baseline was taken, so nothing was lost since then
    // and there is no reason to hold back.
    EXPECT_EQ(run->CompareLists(report_, mail_).result, CycleOutcome::Result::NoChanges);

    fileSystem_.failOpen(root() + "/Shared", EACCES);  // the share goes down and stays down
    run = nextRun();
    const CycleOutcome heldBack = run->CompareLists(report_, mail_);
    EXPECT_EQ(heldBack.result, CycleOutcome::Result::HeldBack);
    EXPECT_EQ(heldBack.heldBackReason,
              "a folder can no longer be read: open " + root() + "/Shared: Permission denied");
    tree_.writeFile("Docs/new.txt");
    // Shared fails for the second run in a row. This run no longer waits for it and reports
    // new.txt, without a deletion for budget.xlsx.
    run = nextRun();
    EXPECT_EQ(run->CompareLists(report_, mail_).result, CycleOutcome::Result::Changes);
    EXPECT_THAT(run->changes().List3,
                ElementsAre(HasSubstr("Report for Directory"), HasSubstr("Monitoring Period"),
                            "Added: new.txt To  Docs"));

    fileSystem_.clearFailures();  // the share is back, with what was in it
    // Clearing removed both failures, so the one for Private is set again. Otherwise secret.txt
    // would become visible and show up as a change.
    fileSystem_.failOpen(root() + "/Private", EACCES);
    run = nextRun();
    // The files of Shared kept their entries while it was away, so its return adds nothing.
    EXPECT_EQ(run->CompareLists(report_, mail_).result, CycleOutcome::Result::NoChanges);
}

TEST_F(Cycle, FolderUnreadableFromTheStartDoesNotHoldMonitoringBack) {
    tree_.writeFile("Private/secret.txt");
    fileSystem_.failOpen(root() + "/Private", EACCES);
    ASSERT_TRUE(monitor_.PopulateList1(root()).usable());
    tree_.writeFile("Docs/new.txt");
    const CycleOutcome outcome = cycleIn(1h);
    // Only a folder that could be read before holds a cycle back. Otherwise one private folder
    // would keep every change from being reported.
    EXPECT_TRUE(outcome.changed());
    EXPECT_THAT(monitor_.changes().List3, testing::Contains("Added: new.txt To  Docs"));
}

TEST_F(Cycle, StopDuringTheScanWritesNothing) {
    ASSERT_TRUE(monitor_.PopulateList1(root()).usable());
    const std::string before = snapshot();
    const std::string header = reportText();
    // A real change, so that a cycle which ran to its end would have rewritten the snapshot and
    // written a block and a mail.
    std::filesystem::remove(tree_ / "Docs/notes.txt");
    std::stop_source stop;
    monitor_.setStop(stop.get_token());
    // The stop comes from inside the scan, just before a folder is listed, so the cycle has begun
    // when it is asked to end. The token was set after the baseline was taken, which therefore
    // completes.
    fileSystem_.beforeListing([&](const std::string&) { stop.request_stop(); });

    const CycleOutcome outcome = cycleIn(1h);
    EXPECT_EQ(outcome.result, CycleOutcome::Result::Stopped);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(reportText(), header);
    EXPECT_THAT(mails_, IsEmpty());
}

TEST_F(Cycle, StartThatCouldNotReadTheTreeTakesTheBaselineAtTheFirstCycle) {
    fileSystem_.failOpen(root(), EIO);
    EXPECT_FALSE(monitor_.PopulateList1(root()).usable());
    fileSystem_.clearFailures();

    // There is nothing to compare with yet, so this cycle only takes the baseline. Comparing with
    // an empty list would report all three files as added.
    CycleOutcome outcome = cycleIn(1h);
    EXPECT_EQ(outcome.result, CycleOutcome::Result::BaselineBuilt);
    EXPECT_THAT(monitor_.changes().List3, IsEmpty())
        << "files that were always there are not 'added'";
    EXPECT_EQ(monitor_.byName().List1.size(), 3U);

    // The cycle after that compares as usual, which shows that the late baseline is a full one.
    std::filesystem::remove(tree_ / "Photos/beach.jpg");
    outcome = cycleIn(1h);
    EXPECT_THAT(monitor_.changes().List3, testing::Contains("Deleted: beach.jpg From  Photos"));
}

}  // namespace
}  // namespace tw
