// The start flag file's rules: what its content says to a start of monitoring.
#include "monitor/start_checks.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tw {
namespace {

// A directory whose path holds a line break is refused once the five checks of the window
// pass, and only then: each of those keeps its place and its words.
TEST(StartChecks, ADirectoryWithALineBreakIsRefusedAfterTheOthers) {
    const test::TempDir folder;
    folder.makeFolder("line\nbreak");
    folder.makeFolder("carriage\rreturn");
    MonitorInputs inputs;
    inputs.period = std::chrono::minutes(1);
    for (const char* name : {"line\nbreak", "carriage\rreturn"}) {
        inputs.ParentDir = folder / name;
        EXPECT_EQ(failingStartCheck(inputs), StartCheck::DirectoryWithLineBreak) << name;
        EXPECT_EQ(failedStartCheck(inputs),
                  "Please enter a Parent Directory whose path holds no line break");
    }
    inputs.period = std::chrono::minutes(0);
    EXPECT_EQ(failingStartCheck(inputs), StartCheck::NoPeriod);
    inputs.ParentDir = folder / "missing\nfolder";
    EXPECT_EQ(failingStartCheck(inputs), StartCheck::NoPeriodAndInvalidDirectory);
    inputs.ParentDir = folder.path();
    inputs.period = std::chrono::minutes(1);
    EXPECT_EQ(failingStartCheck(inputs), std::nullopt);
}

TEST(StartFlag, OnlyAFirstLineOfOneAllowsAndALostFlagCountsAsOne) {
    struct Case {
        const char* content;
        StartFlag::State state;
    };
    const Case cases[] = {
        {"1\r\n", StartFlag::State::Allows},      {"  1  ", StartFlag::State::Allows},
        {"1\r\n0\r\n", StartFlag::State::Allows},  // only the first line counts
        {"1\n", StartFlag::State::Allows},        {"0", StartFlag::State::HoldsBack},
        {"\t1", StartFlag::State::HoldsBack},  // blanks are trimmed, tabs are not
        {"10\r\n", StartFlag::State::HoldsBack},  {"", StartFlag::State::Lost},
        {"\r\n", StartFlag::State::Lost},         {"   \r\n1\r\n", StartFlag::State::Lost},
    };
    for (const Case& c : cases) {
        const test::TempDir folder;
        folder.writeFile("TWini.txt", c.content);
        const StartFlag flag = readStartFlag(folder / "TWini.txt");
        EXPECT_EQ(flag.state, c.state) << '"' << c.content << '"';
        EXPECT_EQ(flag.allows(), c.state != StartFlag::State::HoldsBack) << c.content;
        EXPECT_TRUE(flag.error.ok());
    }
}

TEST(StartFlag, AMissingFlagIsLostAndAnUnreadableOneHoldsBackWithItsReason) {
    const test::TempDir folder;
    EXPECT_EQ(readStartFlag(folder / "TWini.txt").state, StartFlag::State::Lost);

    folder.makeFolder("TWini.txt");  // readable by nobody, root included
    const StartFlag flag = readStartFlag(folder / "TWini.txt");
    EXPECT_EQ(flag.state, StartFlag::State::Unreadable);
    EXPECT_FALSE(flag.allows());
    ASSERT_FALSE(flag.error.ok());
    EXPECT_EQ(flag.error->path, folder / "TWini.txt");
}

TEST(StartFlag, IsWrittenAsTheOneLineOne) {
    const test::TempDir folder;
    folder.writeFile("TWini.txt", "0\r\nold\r\n");
    EXPECT_TRUE(writeStartFlag(folder / "TWini.txt").ok());
    EXPECT_EQ(folder.readFile("TWini.txt"), "1\r\n");
    EXPECT_EQ(readStartFlag(folder / "TWini.txt").state, StartFlag::State::Allows);
    EXPECT_FALSE(writeStartFlag(folder / "missing/TWini.txt").ok());
}

}  // namespace
}  // namespace tw
