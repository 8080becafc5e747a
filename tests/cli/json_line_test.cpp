/*
 * Checks how a change becomes one line of JSON. The two conversions inside it, text to a JSON
 * string and the report's local time to UTC, are tested alone on tables of cases; the last test
 * then sends precise changes through an observer and its spool and compares the finished lines.
 * The time zone is fixed by the tests that convert times, so the results do not depend on the
 * machine.
 */
#include "cli/json_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/change_spool.h"
#include "cli/machine_time.h"
#include "monitor/precise/precise_change.h"
#include "support/time_zone.h"

namespace tw::cli {
namespace {

TEST(JsonString, KeepsUtf8AndEscapesEverythingElse) {
    struct Case {
        std::string text;
        std::string json;
    };
    const std::vector<Case> cases{
        {"notes.txt", R"("notes.txt")"},
        {R"(say "hi" \ now)", R"("say \"hi\" \\ now")"},
        {"tab\there\nnew\x7f", R"("tab\u0009here\u000anew\u007f")"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x81",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x81\""},
        // Not UTF-8: one escape per byte, as Python's surrogateescape reads them back.
        {"latin1 \xe9t\xe9", R"("latin1 \udce9t\udce9")"},
        {"lone \x80 continuation", R"("lone \udc80 continuation")"},
        {"overlong \xc0\xaf", R"("overlong \udcc0\udcaf")"},
        {"surrogate \xed\xa0\x80", R"("surrogate \udced\udca0\udc80")"},
        {"beyond \xf4\x90\x80\x80", R"("beyond \udcf4\udc90\udc80\udc80")"},
        {"cut \xe2\x82", R"("cut \udce2\udc82")"},
    };
    for (const Case& one : cases) {
        EXPECT_EQ(jsonString(one.text), one.json) << one.text;
    }
}

// Keeps what it is given, as the command does, through the spool that holds a cycle's records.
class Collected : public ChangeObserver {
  public:
    void changed(const ChangeRecord& record) override { spool.changed(record); }
    std::vector<std::string> lines() const {
        std::vector<std::string> lines;
        // A spool that cannot be read back fails the test here, instead of showing up only as
        // missing lines.
        EXPECT_TRUE(
            spool.forEach([&](const ChangeRecord& record) { lines.push_back(jsonLine(record)); })
                .ok());
        return lines;
    }
    ChangeSpool spool;
};

// Berlin's rule, without the time zone database.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST(MachineTime, IsTheReportsLocalTimeInUtc) {
    // A POSIX zone rule counts its offset westwards, so CET-1 is one hour ahead of UTC: 10:00
    // becomes 09:00 in December and 08:00 under summer time in June.
    const test::TimeZone zone(kBerlin);
    struct Case {
        const char* text;
        std::optional<std::string> time;
    };
    // The form is strict: impossible dates, 24:00, added seconds and empty text give no time at
    // all, not a nearby one.
    const std::vector<Case> cases{
        {"18/12/2026 10:00", "2026-12-18T09:00:00Z"},
        {"18/06/2026 10:00", "2026-06-18T08:00:00Z"},  // summer time
        {"01/01/2027 00:30", "2026-12-31T23:30:00Z"},  // the day and the year before
        {"29/02/2028 23:59", "2028-02-29T22:59:00Z"},  // a leap day
        {"31/06/2026 10:00", std::nullopt},            // no such day
        {"18/13/2026 10:00", std::nullopt},
        {"18/12/2026 24:00", std::nullopt},
        {"18/12/2026 10:60", std::nullopt},
        {"18/12/2026 10:00:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& one : cases) {
        EXPECT_EQ(machineTime(one.text), one.time) << one.text;
    }
}

TEST(JsonLine, TellsEachPreciseChangeWithItsParts) {
    const test::TimeZone zone(kBerlin);
    Collected collected;
    // The changes share one directory and one period; 10:00 to 11:00 in winter appears in the
    // lines as 09:00 to 10:00 UTC.
    const auto observe = [&](const PreciseChange& change) {
        observePreciseChange(collected, change, "/home/me/Data", "18/12/2026 10:00",
                             "18/12/2026 11:00");
    };
    // The new path comes first and the old one second, which becomes "from"; the changes with an
    // empty second path have no such key.
    observe({PreciseAction::Moved, "Docs/sea.jpg", "Photos/sea.jpg", 0, 0, {}, {}});
    // The modes are octal numbers and are written as octal text without the leading zero, so 0644
    // becomes "644".
    observe({PreciseAction::Permissions, "run.sh", "", 0644, 0755, {}, {}});
    observe({PreciseAction::Added, "Photos/2024/README", "", 0, 0, {}, {}});
    observe({PreciseAction::Owner, "run.sh", "", 0, 0, "alice:staff", "root:root"});

    const std::string period =
        R"("directory":"/home/me/Data","period":{"from":"2026-12-18T09:00:00Z","to":"2026-12-18T10:00:00Z"})";
    // Comparing the whole list also checks the order and that one change gives one line. Folder
    // and extension stay in the line when empty, while mode and owner appear only for their own
    // actions.
    EXPECT_EQ(
        collected.lines(),
        (std::vector<std::string>{
            R"({"action":"Moved","path":"Docs/sea.jpg","from":"Photos/sea.jpg","folder":"Docs","name":"sea.jpg","extension":"jpg",)" +
                period + "}",
            R"({"action":"Permissions","path":"run.sh","folder":"","name":"run.sh","extension":"sh",)" +
                period + R"(,"mode":{"from":"644","to":"755"}})",
            R"({"action":"Added","path":"Photos/2024/README","folder":"Photos/2024","name":"README","extension":"",)" +
                period + "}",
            R"({"action":"Owner","path":"run.sh","folder":"","name":"run.sh","extension":"sh",)" +
                period + R"(,"owner":{"from":"alice:staff","to":"root:root"}})",
        }));
}

}  // namespace
}  // namespace tw::cli
