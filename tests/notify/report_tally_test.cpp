// The changes of the report counted per day and action, for the chart of the last days.
#include "notify/report_tally.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <string>

#include "notify/report_reader.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using namespace std::chrono;
using test::TempDir;

const std::string kHeader =
    "Action\tDir To\tDir From\tFile Name\tFile Extn\tPeriod From\t Period To\tParent Path\r\n";

// Both period fields get the same text. It is not checked here, so a test can also hand in
// something that is no time.
std::string row(const char* action, const char* periodTo) {
    return std::string(action) + "\t Docs\t\tname\ttxt\t" + periodTo + "\t" + periodTo + "\t/d\r\n";
}

// The line with a single blank opens the block, as in the real report. Without it the rows would
// run on in the block before.
std::string block(std::initializer_list<std::string> rows) {
    std::string text = " \r\n";
    for (const auto& line : rows) {
        text += line;
    }
    return text;
}

// Midnight at the start of 1 March 2026. Changes on this day still count, and a row from before it
// ends the count.
constexpr sys_days kFirstDay = sys_days(year(2026) / March / 1);

// The report as the reader found it, counted as the window counts it.
TallyResult tally(const std::string& path, const std::atomic<bool>& stop = false) {
    // The read comes first, so that the identity and the end handed to the count are those of the
    // report as just found.
    ReportReader reader(path);
    reader.older(1);
    return tallyDays(path, reader.identity(), reader.startEnd(), kFirstDay, stop);
}

TEST(ReportTally, CountsEachDaysChangesByActionBackToTheFirstDay) {
    TempDir dir;
    dir.writeFile("TWReport.txt",
                  kHeader +
                      // The clock was wrong once: this row stands before older ones, and the count
                      // has ended before it.
                      block({row("Added", "05/03/2026 10:00")}) +
                      block({row("Deleted", "27/02/2026 23:59")}) +
                      block({row("Added", "01/03/2026 00:00"), row("Added", "01/03/2026 00:00"),
                             row("Moved", "01/03/2026 00:00")}) +
                      block({row("Permissions", "03/03/2026 09:00"),
                             row("Modified", "03/03/2026 09:00"), row("Copied", "03/03/2026 23:59"),
                             row("Renamed", "03/03/2026 09:00"), row("Added", "no time")}) +
                      "Added\tcut");
    // Counted from the end backwards. The cut line, the row with "no time" and the unknown action
    // Renamed are passed over, and the row of 27/02 ends the count before it gets to the one of
    // 05/03.
    const TallyResult result = tally(dir / "TWReport.txt");
    EXPECT_TRUE(result.complete);
    // The index is used unchecked, so only action names that actionIndex() knows may be given
    // here.
    const auto count = [&](sys_days day, const char* action) {
        return result.tally.count(day, *actionIndex(action));
    };
    const sys_days first = kFirstDay;
    const sys_days third = sys_days(year(2026) / March / 3);
    EXPECT_EQ(count(first, "Added"), 2U);
    EXPECT_EQ(count(first, "Moved"), 1U);
    EXPECT_EQ(count(third, "Permissions"), 1U);
    EXPECT_EQ(count(third, "Modified"), 1U);
    EXPECT_EQ(count(third, "Copied"), 1U);
    // Only 1 and 3 March have an entry. Asking for a day without one, as below, gives 0.
    EXPECT_EQ(result.tally.days.size(), 2U) << "no day before the first, none for rows not counted";
    EXPECT_EQ(count(sys_days(year(2026) / March / 5), "Added"), 0U);
}

TEST(ReportTally, AStoppedCountOrAnotherFileIsNotComplete) {
    TempDir dir;
    std::string content = kHeader + " \r\n";
    // Each row is 60 bytes, so the report is about 600 kB long.
    for (int i = 0; i < 10000; ++i) {
        content += row("Added", "02/03/2026 10:00");
    }
    dir.writeFile("TWReport.txt", content);
    // The stop is set before the count begins, so it must not call itself complete.
    EXPECT_FALSE(tally(dir / "TWReport.txt", true).complete);

    ReportReader reader(dir / "TWReport.txt");
    reader.older(1);
    // The same content in another file: only the identity differs, and that alone must make the
    // count incomplete.
    dir.writeFile("other.txt", content);
    ReportReader other(dir / "other.txt");
    other.older(1);
    EXPECT_FALSE(
        tallyDays(dir / "TWReport.txt", other.identity(), reader.startEnd(), kFirstDay, false)
            .complete);
    // The same call with the right identity is complete, which shows that nothing else held the
    // one above back.
    const TallyResult whole =
        tallyDays(dir / "TWReport.txt", reader.identity(), reader.startEnd(), kFirstDay, false);
    EXPECT_TRUE(whole.complete);
    EXPECT_EQ(whole.tally.count(sys_days(year(2026) / March / 2), *actionIndex("Added")), 10000U);
}

TEST(ReportTally, KnowsTheActionsOfBothReports) {
    for (const char* action :
         {"Added", "Deleted", "Moved", "Copied", "Modified", "Permissions", "Owner"}) {
        // An ASSERT, because the next line opens the index and must not run without one.
        ASSERT_TRUE(actionIndex(action).has_value()) << action;
        EXPECT_EQ(reportAction(*actionIndex(action)), action);
    }
    // Case matters: only the exact spelling used in the report is known.
    EXPECT_FALSE(actionIndex("added").has_value());
    EXPECT_FALSE(actionIndex("").has_value());
}

}  // namespace
}  // namespace tw
