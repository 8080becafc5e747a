// What the start of monitoring takes for an existing directory.
#include "monitor/start_checks.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tw {
namespace {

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
