// Comparison cycles of the precise report on real trees: lines, rows, mail and both
// snapshots; switching between the two reports; a precise snapshot that cannot be trusted;
// folders that cannot be read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "monitor/precise/precise_mode.h"
#include "monitor/precise/precise_snapshot.h"
#include "support/cycle_rig.h"
#include "support/file_size_limit.h"
#include "support/lock_holder.h"
#include "support/precise_snapshot_v3.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using Lines = std::vector<std::string>;

const PreciseMode& preciseMode(const Monitor& monitor) {
    return dynamic_cast<const PreciseMode&>(monitor.reportMode());
}

class PreciseCycle : public testing::Test, protected test::CycleRig {
  protected:
    PreciseCycle() {
        clock_.wall = test::localTime(2006, 2, 1, 10, 0);
        tree_.writeFile("Docs/notes.txt", "notes\n");
        tree_.writeFile("Docs/run.sh", "#!/bin/sh\n");
        tree_.writeFile("Photos/sea.jpg", "pixels\n");
        monitor_.useInputs(test::inputsFor(root(), true));
        report_.prepare();
    }

    std::string root() const { return tree_.path(); }
    std::string snapshot() const { return program_.readFile("TWFilesSnapshot.txt"); }
    std::string preciseSnapshotPath() const {
        return program_ / std::string(kPreciseSnapshotFileName);
    }

    // A new process on the same data folder with the precise report, once it has started.
    Monitor restarted() {
        Monitor monitor(program_.path() + "/", fileSystem_, clock_);
        monitor.useInputs(test::inputsFor(root(), true));
        EXPECT_TRUE(monitor.PopulateList1(root()).usable());
        return monitor;
    }

    // A start of monitoring: the baseline loaded or taken.
    void start(bool precise) {
        monitor_.useInputs(test::inputsFor(root(), precise));
        ASSERT_TRUE(monitor_.PopulateList1(root()).usable());
    }
    CycleOutcome cycle() {
        clock_.advance(1h);
        return monitor_.CompareLists(report_, mail_);
    }
    // The change lines of the last cycle, without the directory and period lines.
    Lines changes() const { return test::changeLines(monitor_); }
};

TEST_F(PreciseCycle, ReportsEachChangeOnceInLinesRowsAndMail) {
    start(true);
    std::filesystem::rename(tree_ / "Photos/sea.jpg", tree_ / "Docs/sea.jpg");
    std::filesystem::permissions(tree_ / "Docs/run.sh", std::filesystem::perms(0755));
    const CycleOutcome outcome = cycle();

    const Lines expected = {"Report for Directory: " + root(),
                            "Monitoring Period: Between 01/02/2006 10:00 and 01/02/2006 11:00:",
                            "Moved: Photos/sea.jpg To Docs/sea.jpg",
                            "Permissions: Docs/run.sh 644 To 755"};
    EXPECT_EQ(outcome.result, CycleOutcome::Result::Changes);
    EXPECT_EQ(monitor_.changes().List3, expected);
    EXPECT_THAT(mails_, ElementsAre(expected));
    EXPECT_THAT(outcome.notice, IsEmpty());
    EXPECT_THAT(
        program_.readFile("TWReport.txt"),
        testing::EndsWith("\r\n \r\n"
                          "Moved\tDocs\tPhotos\tsea\tjpg\t01/02/2006 10:00\t01/02/2006 "
                          "11:00\t" +
                          root() +
                          "\r\n"
                          "Permissions\tDocs\t644 To 755\trun\tsh\t01/02/2006 10:00\t01/02/2006 "
                          "11:00\t" +
                          root() + "\r\n"));

    // The specified snapshot moves on as it does by name.
    EXPECT_EQ(snapshot(), root() +
                              "\r\n01/02/2006 11:00\r\nnotes.txt; Docs;420\r\nrun.sh; Docs;493\r\n"
                              "sea.jpg; Docs;420\r\n");
    EXPECT_EQ(cycle().result, CycleOutcome::Result::NoChanges) << "each change is reported once";
    EXPECT_THAT(problems_.lines(), IsEmpty());
}

TEST_F(PreciseCycle, WritesTheSnapshotFileAsTheReportByNameDoes) {
    test::TempDir byNameProgram;
    Monitor byName(byNameProgram.path() + "/", fileSystem_, clock_);
    byName.useInputs(test::inputsFor(root()));
    ASSERT_TRUE(byName.PopulateList1(root()).usable());
    start(true);
    EXPECT_EQ(snapshot(), byNameProgram.readFile("TWFilesSnapshot.txt"));

    tree_.writeFile("Music/song.mp3", "la\n");
    std::filesystem::remove(tree_ / "Docs/notes.txt");
    ReportFile byNameReport(byNameProgram.path() + "/");
    byNameReport.prepare();
    cycle();
    byName.CompareLists(byNameReport, nullptr);
    EXPECT_EQ(snapshot(), byNameProgram.readFile("TWFilesSnapshot.txt"));
}

// A switch either way compares with a baseline of the new kind, or, when the precise report
// has none yet, reports by name once: every change once, whatever the switches.
TEST_F(PreciseCycle, SwitchingReportsLosesNoChangeAndRepeatsNone) {
    start(false);
    tree_.writeFile("Docs/one.txt", "one\n");
    cycle();
    EXPECT_THAT(changes(), ElementsAre("Added: one.txt To  Docs"));

    tree_.writeFile("Docs/two.txt", "two\n");
    start(true);  // the window closed with the precise report chosen
    CycleOutcome outcome = cycle();
    EXPECT_THAT(changes(), ElementsAre("Added: two.txt To  Docs")) << "by name, this once";
    EXPECT_THAT(outcome.notice, HasSubstr("reported by name this time: there is no precise "
                                          "snapshot yet"));

    std::filesystem::rename(tree_ / "Docs/two.txt", tree_ / "Docs/three.txt");
    outcome = cycle();
    EXPECT_THAT(changes(), ElementsAre("Moved: Docs/two.txt To Docs/three.txt"));
    EXPECT_THAT(outcome.notice, IsEmpty());

    tree_.writeFile("Docs/four.txt", "four\n");
    start(false);  // and back
    cycle();
    EXPECT_THAT(changes(), ElementsAre("Added: four.txt To  Docs"));
    EXPECT_FALSE(std::filesystem::exists(tree_ / "Docs/two.txt"));

    // Back to precise: the by-name cycle rewrote the snapshot file, so the precise snapshot
    // is of an older generation and is not trusted.
    tree_.writeFile("Docs/five.txt", "five\n");
    start(true);
    outcome = cycle();
    EXPECT_THAT(changes(), ElementsAre("Added: five.txt To  Docs"));
    EXPECT_THAT(outcome.notice, HasSubstr("the precise snapshot is older than the snapshot"));
    EXPECT_EQ(cycle().result, CycleOutcome::Result::NoChanges);
}

TEST_F(PreciseCycle, AStartOfMonitoringKeepsTheBaselineWhenItGoesWithTheSnapshot) {
    start(true);
    std::filesystem::remove(tree_ / "Docs/notes.txt");
    start(true);  // Settings and back, or the next treewarden-cli check
    const CycleOutcome outcome = cycle();
    EXPECT_THAT(changes(), ElementsAre("Deleted: Docs/notes.txt"));
    EXPECT_THAT(outcome.notice, IsEmpty());

    // A new process reads the precise snapshot from disk.
    const Monitor again = restarted();
    const PreciseBaseline& baseline = preciseMode(again).baseline();
    EXPECT_TRUE(baseline.trusted());
    EXPECT_EQ(baseline.files().size(), 2U);
}

// A precise snapshot that is not whole, or of another version of its format (version 2, with
// a checksum of its own, say), is never trusted: that one period is reported by name and says
// why, and takes a precise snapshot, so that the next period is precise again.
struct Untrusted {
    const char* what;
    std::string (*damage)(std::string whole);
    const char* reason;
};

class UntrustedPreciseSnapshot : public PreciseCycle,
                                 public testing::WithParamInterface<Untrusted> {};

TEST_P(UntrustedPreciseSnapshot, ReportsByNameOnce) {
    start(true);
    const std::string whole = program_.readFile(kPreciseSnapshotFileName);
    ASSERT_EQ(whole.substr(0, 30), "Treewarden precise snapshot 4\r");
    program_.writeFile(kPreciseSnapshotFileName, GetParam().damage(whole));
    std::filesystem::rename(tree_ / "Photos/sea.jpg", tree_ / "Docs/sea.jpg");

    Monitor again = restarted();
    clock_.advance(1h);
    const CycleOutcome outcome = again.CompareLists(report_, nullptr);
    EXPECT_THAT(again.changes().List3.toVector(),
                testing::Contains("Moved: sea.jpg From  Photos To  Docs"));
    EXPECT_THAT(outcome.notice, HasSubstr(GetParam().reason));
    EXPECT_TRUE(preciseMode(again).baseline().trusted()) << "the cycle took a new precise snapshot";
    EXPECT_EQ(readPreciseSnapshot(preciseSnapshotPath(), root()).state,
              PreciseSnapshotLoad::State::Loaded);

    std::filesystem::rename(tree_ / "Docs/sea.jpg", tree_ / "Docs/sea2.jpg");
    clock_.advance(1h);
    EXPECT_THAT(again.CompareLists(report_, nullptr).notice, IsEmpty());
    EXPECT_THAT(again.changes().List3.toVector(),
                testing::Contains("Moved: Docs/sea.jpg To Docs/sea2.jpg"));
}

INSTANTIATE_TEST_SUITE_P(PreciseCycle, UntrustedPreciseSnapshot,
                         testing::Values(Untrusted{"CutShort",
                                                   [](std::string whole) {
                                                       whole.resize(whole.size() - 3);
                                                       return whole;
                                                   },
                                                   "cannot be used: it is cut short or damaged"},
                                         Untrusted{"OfVersion2",
                                                   [](std::string whole) {
                                                       whole[28] = '2';
                                                       return whole;
                                                   },
                                                   "written by another version of Treewarden"}),
                         [](const testing::TestParamInfo<Untrusted>& param) {
                             return std::string(param.param.what);
                         });

// The snapshot file cut at a line end: while the commit record says what it was, a new
// baseline is taken and that is the reason given; once the record is removed (as for a
// snapshot put back on purpose), it is read, and the one period by name says the precise
// snapshot does not go with it, never that by-name periods came since.
TEST_F(PreciseCycle, SnapshotFileCutAtALineEndIsNotTrustedForWhatItIs) {
    start(true);
    const auto cutLastEntry = [&] {
        const std::string whole = snapshot();
        program_.writeFile("TWFilesSnapshot.txt",
                           whole.substr(0, whole.rfind("\r\n", whole.size() - 3) + 2));
    };
    cutLastEntry();
    {
        const ProblemCapture problems;
        Monitor again(program_.path() + "/", fileSystem_, clock_);
        again.useInputs(test::inputsFor(root(), true));
        const BaselineOutcome outcome = again.PopulateList1(root());
        EXPECT_FALSE(outcome.fromSnapshot);
        EXPECT_THAT(outcome.distrust, HasSubstr("is not the one the last cycle wrote"));
        EXPECT_THAT(problems.lines(), ElementsAre(outcome.distrust));
        EXPECT_TRUE(preciseMode(again).baseline().trusted());
        std::filesystem::rename(tree_ / "Photos/sea.jpg", tree_ / "Docs/sea.jpg");
        clock_.advance(1h);
        EXPECT_THAT(again.CompareLists(report_, nullptr).notice, IsEmpty());
        EXPECT_THAT(again.changes().List3.toVector(),
                    testing::Contains("Moved: Photos/sea.jpg To Docs/sea.jpg"));
    }
    cutLastEntry();
    std::filesystem::remove(program_ / ".TWCommit");
    Monitor again(program_.path() + "/", fileSystem_, clock_);
    again.useInputs(test::inputsFor(root(), true));
    EXPECT_TRUE(again.PopulateList1(root()).fromSnapshot);
    clock_.advance(1h);
    const std::string notice = again.CompareLists(report_, nullptr).notice;
    EXPECT_THAT(notice, HasSubstr("not taken with the snapshot file as it stands"));
    EXPECT_THAT(notice, testing::Not(HasSubstr("older")));
}

// Contents are read through the file system the monitor scans with: a file it cannot open
// there has no digest, so it is no copy, and it is said.
TEST_F(PreciseCycle, ContentsAreReadThroughTheFileSystem) {
    start(true);
    ASSERT_EQ(monitor_.fill(false).filled, 3U);
    tree_.writeFile("Music/copy.txt", "notes\n");
    fileSystem_.failFileOpen(tree_ / "Music/copy.txt", EIO);
    cycle();
    EXPECT_THAT(changes(), ElementsAre("Added: Music/copy.txt"));
    EXPECT_THAT(problems_.lines(),
                testing::Contains(HasSubstr("1 file could not be read for its contents (open " +
                                            (tree_ / "Music/copy.txt"))));

    fileSystem_.clearFailures();
    tree_.writeFile("Music/again.sh", "#!/bin/sh\n");
    cycle();
    EXPECT_THAT(changes(), ElementsAre("Copied: Docs/run.sh To Music/again.sh"));
}

// In between cycles the contents the baseline lacks are read and kept with the precise
// snapshot, which still goes with the snapshot file: a restart knows them.
TEST_F(PreciseCycle, FillsTheContentsInBetweenCyclesAndKeepsThem) {
    start(true);
    EXPECT_EQ(monitor_.contentShare().known, 0U);
    EXPECT_EQ(monitor_.contentShare().files, 3U);
    const FillOutcome filled = monitor_.fill(true);
    EXPECT_EQ(filled.filled, 3U);
    EXPECT_FALSE(filled.stopped);
    EXPECT_TRUE(filled.writeError.ok());
    EXPECT_EQ(monitor_.contentShare().known, 3U);
    EXPECT_EQ(monitor_.fill(true).filled, 0U) << "nothing is read twice";

    const Monitor again = restarted();
    EXPECT_TRUE(preciseMode(again).baseline().trusted());
    EXPECT_EQ(preciseMode(again).baseline().files().digestCount(), 3U);
    EXPECT_EQ(again.contentShare().known, 3U);
    EXPECT_THAT(problems_.lines(), IsEmpty());
}

// What a fill found is kept only with the snapshot file it goes with: one rewritten since
// (by another program) leaves the precise snapshot as it was, not trusted at the next start.
TEST_F(PreciseCycle, AFillKeepsNothingOnceTheSnapshotFileIsOfAnotherGeneration) {
    start(true);
    const std::string before = program_.readFile(kPreciseSnapshotFileName);
    program_.writeFile("TWFilesSnapshot.new", snapshot());
    std::filesystem::rename(program_ / "TWFilesSnapshot.new", program_ / "TWFilesSnapshot.txt");
    EXPECT_EQ(monitor_.fill(false).filled, 3U);
    EXPECT_EQ(program_.readFile(kPreciseSnapshotFileName), before);
}

TEST_F(PreciseCycle, AStoppedFillReadsNothingMore) {
    start(true);
    std::stop_source stop;
    stop.request_stop();
    monitor_.setStop(stop.get_token());
    const FillOutcome outcome = monitor_.fill(false);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.filled, 0U);
}

// A data folder of the version before: its precise snapshot is read as it is, its files
// judged by their facts as that version judged them (a touch is an edit), never a reason to
// report anything of its own; once filled, by their bytes. No change lost, none twice.
TEST_F(PreciseCycle, FromTheVersionBeforeLosesNoChangeAndReportsNoneTwice) {
    start(true);
    const auto generation = generationOf(program_ / "TWFilesSnapshot.txt");
    ASSERT_TRUE(generation);
    program_.writeFile(kPreciseSnapshotFileName,
                       test::preciseSnapshotVersion3(root(), *generation,
                                                     preciseMode(monitor_).baseline().files()));
    std::filesystem::rename(tree_ / "Photos/sea.jpg", tree_ / "Docs/sea.jpg");
    tree_.writeFile("Docs/new.txt", "new\n");
    std::filesystem::last_write_time(
        tree_ / "Docs/notes.txt",
        std::filesystem::last_write_time(tree_ / "Docs/notes.txt") + std::chrono::seconds(10));

    Monitor again = restarted();
    clock_.advance(1h);
    CycleOutcome outcome = again.CompareLists(report_, nullptr);
    EXPECT_THAT(outcome.notice, IsEmpty());
    EXPECT_THAT(
        again.changes().List3.toVector(),
        testing::IsSupersetOf({"Added: Docs/new.txt", "Moved: Photos/sea.jpg To Docs/sea.jpg",
                               "Modified: Docs/notes.txt"}));
    EXPECT_EQ(again.changes().List3.size(), 5U);

    again.fill(false);
    std::filesystem::last_write_time(
        tree_ / "Docs/notes.txt",
        std::filesystem::last_write_time(tree_ / "Docs/notes.txt") + std::chrono::seconds(10));
    clock_.advance(1h);
    outcome = again.CompareLists(report_, nullptr);
    EXPECT_EQ(outcome.result, CycleOutcome::Result::NoChanges) << "by its bytes, a touch is none";
}

// Bytes that changed behind an unchanged stamp (every time stamp put back) are found by
// reading every file again, and by nothing else: a baseline whose digest of Docs/notes.txt is
// of other bytes, taken ten seconds after the files were written (none racy).
struct Verifying {
    const char* what;
    bool verify;
    std::vector<std::string> lines;
    const char* said;
};

class ChangedBehindTheStamp : public PreciseCycle, public testing::WithParamInterface<Verifying> {};

TEST_P(ChangedBehindTheStamp, IsFoundOnlyByVerifying) {
    start(true);
    monitor_.fill(false);
    TrackedFiles files = preciseMode(monitor_).baseline().files();
    files.setScannedAt(files.scannedAtNs() + 10'000'000'000);
    for (std::size_t file = 0; file < files.size(); ++file) {
        if (files.pathOf(file) == "Docs/notes.txt") {
            files.setDigest(file, ContentDigest());
        }
    }
    ASSERT_TRUE(writePreciseSnapshot(preciseSnapshotPath(), root(),
                                     *generationOf(program_ / "TWFilesSnapshot.txt"), files)
                    .ok());

    Monitor again = restarted();
    if (GetParam().verify) {
        again.verifyNextCycle();
    }
    clock_.advance(1h);
    again.CompareLists(report_, nullptr);
    Lines lines = again.changes().List3.toVector();
    lines.erase(lines.begin(), lines.begin() + std::min<std::ptrdiff_t>(2, std::ssize(lines)));
    EXPECT_EQ(lines, GetParam().lines);
    if (GetParam().said != nullptr) {
        EXPECT_THAT(problems_.lines(), ElementsAre(GetParam().said));
    } else {
        EXPECT_THAT(problems_.lines(), IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    PreciseCycle, ChangedBehindTheStamp,
    testing::Values(Verifying{"TrustingTheStamp", false, {}, nullptr},
                    Verifying{"Verifying",
                              true,
                              {"Modified: Docs/notes.txt"},
                              "verified 3 files whose time stamps say unchanged: 1 had changed all "
                              "the same, with every time stamp put back"}),
    [](const testing::TestParamInfo<Verifying>& param) { return std::string(param.param.what); });

// Reporting/VerifyDays: the first cycle that comes that many days after the last reading of
// every file reads them all again; a baseline never verified counts from its first cycle.
TEST_F(PreciseCycle, VerifiesEverySoManyDays) {
    MonitorInputs inputs = test::inputsFor(root(), true);
    inputs.verifyDays = 2;
    monitor_.useInputs(inputs);
    ASSERT_TRUE(monitor_.PopulateList1(root()).usable());
    const auto verifications = [this] {
        const Lines told = problems_.lines();
        return std::count_if(told.begin(), told.end(),
                             [](const std::string& line) { return line.starts_with("verified "); });
    };
    std::vector<long> seen;
    for (const auto wait : {1h, 47h, 1h, 1h, 48h}) {
        clock_.advance(wait);
        monitor_.CompareLists(report_, mail_);
        seen.push_back(verifications());
    }
    EXPECT_THAT(seen, ElementsAre(0, 0, 1, 1, 2));
}

TEST_F(PreciseCycle, AFolderThatStaysUnreadableKeepsItsFiles) {
    start(true);
    fileSystem_.failRead(tree_ / "Docs", EACCES);  // part of it read, part not
    EXPECT_EQ(cycle().result, CycleOutcome::Result::HeldBack) << "it could be read before";
    EXPECT_EQ(cycle().result, CycleOutcome::Result::NoChanges) << "it stays unreadable";
    EXPECT_THAT(snapshot(), HasSubstr("notes.txt; Docs;420"));
    fileSystem_.clearFailures();
    std::filesystem::remove(tree_ / "Docs/notes.txt");
    cycle();
    EXPECT_THAT(changes(), ElementsAre("Deleted: Docs/notes.txt")) << "late, but not lost";
}

TEST_F(PreciseCycle, ALockedSnapshotKeepsBothBaselinesSoTheChangesComeAgain) {
    start(true);
    tree_.writeFile("Docs/new.txt", "new\n");
    const std::string before = program_.readFile(kPreciseSnapshotFileName);
    {
        const test::LockHolder lock(program_ / "TWFilesSnapshot.txt");
        EXPECT_TRUE(cycle().snapshotLocked);
        EXPECT_THAT(changes(), ElementsAre("Added: Docs/new.txt"));
        EXPECT_EQ(program_.readFile(kPreciseSnapshotFileName), before);
    }
    const CycleOutcome again = cycle();
    EXPECT_THAT(changes(), ElementsAre("Added: Docs/new.txt")) << "as the report by name does";
    EXPECT_THAT(again.notice, IsEmpty());
    EXPECT_EQ(cycle().result, CycleOutcome::Result::NoChanges);
}

// The baseline is let go before the new one is written: a write that fails must bring it back.
TEST_F(PreciseCycle, ASnapshotThatCannotBeWrittenKeepsTheBaselineSoTheChangesComeAgain) {
    for (int i = 0; i < 200; ++i) {
        tree_.writeFile("Many/file-with-a-long-name-" + std::to_string(i) + ".txt", "same\n");
    }
    start(true);
    tree_.writeFile("Docs/new.txt", "new\n");
    {
        const test::FileSizeLimit disk(4096);  // a block fits, a snapshot of 200 files not
        for (int attempt = 0; attempt < 2; ++attempt) {
            const CycleOutcome outcome = cycle();
            EXPECT_EQ(outcome.result, CycleOutcome::Result::HeldBack);
            EXPECT_FALSE(outcome.snapshotError.ok());
        }
    }
    const CycleOutcome again = cycle();
    EXPECT_THAT(changes(), ElementsAre("Added: Docs/new.txt"));
    EXPECT_THAT(again.notice, IsEmpty()) << "compared with the precise baseline";
    EXPECT_EQ(cycle().result, CycleOutcome::Result::NoChanges);
}

}  // namespace
}  // namespace tw
