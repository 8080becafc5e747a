// What the start of monitoring takes for an existing directory.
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

TEST(PathExists, FindsFilesAndWithIsFolderFoldersToo) {
    struct Case {
        const char* relative;  // "": the empty path
        bool isFolder;
        bool found;
    };
    const Case cases[] = {
        {"tree", true, true},
        {"tree", false, false},
        {"tree/a/x.txt", true, true},
        {"tree/a/x.txt", false, true},
        {"tree/.hidden", true, true},
        {"tree/none", true, false},
        {"", true, false},
    };
    const test::TempDir folder;
    folder.writeFile("tree/a/x.txt", "x");
    folder.makeFolder("tree/.hidden");
    for (const Case& c : cases) {
        const std::string path = *c.relative == '\0' ? "" : folder / c.relative;
        EXPECT_EQ(PathExists(path, c.isFolder), c.found) << c.relative << " " << c.isFolder;
    }
}

}  // namespace
}  // namespace tw
