#include "cli/json_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "cli/change_spool.h"
#include "monitor/precise/precise_change.h"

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
        EXPECT_TRUE(
            spool.forEach([&](const ChangeRecord& record) { lines.push_back(jsonLine(record)); })
                .ok());
        return lines;
    }
    ChangeSpool spool;
};

TEST(JsonLine, TellsEachPreciseChangeWithItsParts) {
    Collected collected;
    const auto observe = [&](const PreciseChange& change) {
        observePreciseChange(collected, change, "/home/me/Data", "18/12/2026 10:00",
                             "18/12/2026 11:00");
    };
    observe({PreciseAction::Moved, "Docs/sea.jpg", "Photos/sea.jpg", 0, 0});
    observe({PreciseAction::Permissions, "run.sh", "", 0644, 0755});
    observe({PreciseAction::Added, "Photos/2024/README", "", 0, 0});

    const std::string period =
        R"("directory":"/home/me/Data","period":{"from":"18/12/2026 10:00","to":"18/12/2026 11:00"})";
    EXPECT_EQ(
        collected.lines(),
        (std::vector<std::string>{
            R"({"action":"Moved","path":"Docs/sea.jpg","from":"Photos/sea.jpg","folder":"Docs","name":"sea.jpg","extension":"jpg",)" +
                period + "}",
            R"({"action":"Permissions","path":"run.sh","folder":"","name":"run.sh","extension":"sh",)" +
                period + R"(,"mode":{"from":"644","to":"755"}})",
            R"({"action":"Added","path":"Photos/2024/README","folder":"Photos/2024","name":"README","extension":"",)" +
                period + "}",
        }));
}

}  // namespace
}  // namespace tw::cli
