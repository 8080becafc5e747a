// Which files the monitor tracks, in both reports: hidden names and names without a dot
// with every file, and what a snapshot taken of other files than those tracked now becomes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/cycle_rig.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using Lines = std::vector<std::string>;

// The lines each report gives for the same changes.
struct ReportLines {
    bool precise;
    Lines added;  // etc/cron.d/backdoor and etc/.ssh/authorized_keys added
};

void PrintTo(const ReportLines& report, std::ostream* out) {
    *out << (report.precise ? "the precise report" : "the report by name");
}

class EveryFile : public testing::TestWithParam<ReportLines>, protected test::CycleRig {
  protected:
    EveryFile() {
        clock_.wall = test::localTime(2006, 2, 1, 10, 0);
        tree_.writeFile("etc/passwd", "root:x:0:0::/root:/bin/sh\n");
        tree_.writeFile("etc/ld.so.conf", "include /etc/ld.so.conf.d/*.conf\n");
        tree_.writeFile("etc/.hidden", "h\n");
        report_.prepare();
    }

    std::string root() const { return tree_.path(); }
    bool trackedNamesFileExists() const {
        return std::filesystem::exists(program_ / std::string(kTrackedNamesFileName));
    }
    MonitorInputs inputs(bool everyFile) const {
        MonitorInputs inputs = test::inputsFor(root(), GetParam().precise);
        inputs.everyFile = everyFile;
        return inputs;
    }
    // A start of monitoring in a new process on the same data folder.
    BaselineOutcome startWith(Monitor& monitor, bool everyFile) {
        monitor.useInputs(inputs(everyFile));
        return monitor.PopulateList1(root());
    }
    CycleOutcome cycle(Monitor& monitor) {
        clock_.advance(1h);
        return monitor.CompareLists(report_, mail_);
    }
};

// Switched on, the snapshot of the names with a dot is not compared (every newly tracked file
// would read as added) but taken anew, and the start says so; from then on hidden names and
// names without a dot are reported. Switched off, the same, and nothing reads as deleted that
// is merely no longer tracked.
TEST_P(EveryFile, SwitchingTakesANewBaselineAndReportsNothingFalse) {
    ASSERT_TRUE(startWith(monitor_, false).usable());
    EXPECT_FALSE(trackedNamesFileExists()) << "a snapshot of the default is as it always was";

    Monitor everything(program_.path() + "/", fileSystem_, clock_);
    const BaselineOutcome taken = startWith(everything, true);
    EXPECT_FALSE(taken.fromSnapshot);
    EXPECT_TRUE(taken.usable());
    EXPECT_THAT(taken.notice, HasSubstr("holds only names with a dot that are not hidden, and "
                                        "every file is tracked now: a new baseline is taken"));
    EXPECT_THAT(problems_.lines(), testing::Contains(taken.notice));
    EXPECT_TRUE(trackedNamesFileExists());
    EXPECT_EQ(cycle(everything).result, CycleOutcome::Result::NoChanges);

    tree_.writeFile("etc/cron.d/backdoor", "* * * * * root /tmp/x\n");
    tree_.writeFile("etc/.ssh/authorized_keys", "ssh-ed25519 AAAA attacker\n");
    EXPECT_EQ(cycle(everything).result, CycleOutcome::Result::Changes);
    EXPECT_EQ(test::changeLines(everything), GetParam().added);

    Monitor restarted(program_.path() + "/", fileSystem_, clock_);
    EXPECT_TRUE(startWith(restarted, true).fromSnapshot) << "the same choice reads the snapshot";

    // Switched off within a run, as a reload of the settings does.
    restarted.useInputs(inputs(false));
    const CycleOutcome switched = cycle(restarted);
    EXPECT_EQ(switched.result, CycleOutcome::Result::BaselineBuilt);
    EXPECT_THAT(switched.baseline.notice, HasSubstr("holds every file, and only names with a "
                                                    "dot that are not hidden are tracked now"));
    EXPECT_FALSE(trackedNamesFileExists());
    EXPECT_EQ(cycle(restarted).result, CycleOutcome::Result::NoChanges);
    EXPECT_THAT(mails_, testing::SizeIs(1)) << "only the additions were ever reported";
}

INSTANTIATE_TEST_SUITE_P(
    BothReports, EveryFile,
    testing::Values(
        ReportLines{false, {"Added: authorized_keys To  .ssh", "Added: backdoor To  cron.d"}},
        ReportLines{true, {"Added: etc/.ssh/authorized_keys", "Added: etc/cron.d/backdoor"}}),
    [](const testing::TestParamInfo<ReportLines>& report) {
        return report.param.precise ? "Precise" : "ByName";
    });

class EveryFileByName : public testing::Test, protected test::CycleRig {
  protected:
    EveryFileByName() {
        clock_.wall = test::localTime(2006, 2, 1, 10, 0);
        MonitorInputs inputs = test::inputsFor(tree_.path());
        inputs.everyFile = true;
        monitor_.useInputs(inputs);
        report_.prepare();
    }
};

// A row by name keeps what stands before a name's first dot and after its last, also when
// every file is tracked: of a name without a dot, nothing; the line names it.
TEST_F(EveryFileByName, ARowOfANameWithoutADotIsSplitAsEveryRowByName) {
    ASSERT_TRUE(monitor_.PopulateList1(tree_.path()).usable());
    tree_.writeFile("cron.d/backdoor");
    tree_.writeFile("cron.d/.placeholder");
    clock_.advance(1h);
    ASSERT_TRUE(monitor_.CompareLists(report_, mail_).changed());
    const std::string period = "\t01/02/2006 10:00\t01/02/2006 11:00\t" + tree_.path();
    EXPECT_THAT(monitor_.changes().List4, ElementsAre("Added\t cron.d\t\t\tplaceholder" + period,
                                                      "Added\t cron.d\t\t\t" + period));
    EXPECT_THAT(test::changeLines(monitor_),
                ElementsAre("Added: .placeholder To  cron.d", "Added: backdoor To  cron.d"));
}

// What is beside the snapshot to say which files it holds and is not as the last commit wrote
// it cannot tell: the snapshot is not compared, and a new baseline is taken.
TEST_F(EveryFileByName, ASnapshotThatCannotSayWhatItHoldsIsTakenAnew) {
    const std::string trackedNames(kTrackedNamesFileName);
    struct Damage {
        const char* what;
        void (*apply)(const test::TempDir& folder, const std::string& name);
    };
    const Damage damages[] = {
        {"removed", [](const test::TempDir& folder,
                       const std::string& name) { std::filesystem::remove(folder / name); }},
        {"rewritten", [](const test::TempDir& folder,
                         const std::string& name) { folder.writeFile(name, "all\n"); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        ASSERT_TRUE(monitor_.PopulateList1(tree_.path()).usable());
        damage.apply(program_, trackedNames);
        const BaselineOutcome taken = monitor_.PopulateList1(tree_.path());
        EXPECT_FALSE(taken.fromSnapshot);
        EXPECT_THAT(taken.notice, HasSubstr("does not say which files it holds"));
        EXPECT_TRUE(monitor_.PopulateList1(tree_.path()).fromSnapshot) << "the new one can";
    }
}

}  // namespace
}  // namespace tw
