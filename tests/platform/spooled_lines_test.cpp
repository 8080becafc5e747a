#include "platform/spooled_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tw {
namespace {

// Lines of every kind: empty ones, bytes a line reader would take apart, and one longer
// than a block of the file, in a number that spills over the memory bound several times.
std::vector<std::string> manyLines() {
    std::mt19937 random(5);
    std::vector<std::string> lines = {"", "with\nline\r\nbreaks", std::string("nul\0byte", 8),
                                      std::string(3 << 20, 'x')};
    std::size_t bytes = lines.back().size();
    while (bytes < 3 * SpooledLines::kMemoryBound) {
        std::string line = "Copied: index.js From  lib" + std::to_string(random() % 1000) +
                           std::string(random() % 200, 'y');
        bytes += line.size();
        lines.push_back(std::move(line));
    }
    lines.emplace_back("the last");
    return lines;
}

// TMPDIR for one test.
class TemporaryFolder {
  public:
    explicit TemporaryFolder(const std::string& folder) {
        if (const char* old = std::getenv("TMPDIR")) {
            saved_ = old;
            hadOne_ = true;
        }
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolder() {
        if (hadOne_) {
            ::setenv("TMPDIR", saved_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  private:
    std::string saved_;
    bool hadOne_ = false;
};

// How many files this process holds open in `folder`.
std::size_t filesOpenIn(const std::string& folder) {
    std::size_t count = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (!error && target.starts_with(folder + "/")) {
            ++count;
        }
    }
    return count;
}

TEST(SpooledLines, GivesBackEveryLineInOrderWhereverItWasKept) {
    const test::TempDir folder;
    const std::vector<std::string> lines = manyLines();
    struct Case {
        const char* where;
        std::string temporaryFolder;
        std::size_t files;  // temporary files open while the lines are held
    };
    // A folder for the temporary file, and none: the lines then stay in memory.
    const std::vector<Case> cases = {{"spilled to a file", folder.path(), 1},
                                     {"kept in memory", folder / "missing", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const TemporaryFolder temporary(c.temporaryFolder);
        SpooledLines spooled;
        for (const std::string& line : lines) {
            spooled.push_back(line);
        }
        EXPECT_EQ(filesOpenIn(folder.path()), c.files);
        spooled.prepend({"Report for Directory: /data", "Monitoring Period: Between a and b:"});
        std::vector<std::string> expected = {"Report for Directory: /data",
                                             "Monitoring Period: Between a and b:"};
        expected.insert(expected.end(), lines.begin(), lines.end());
        ASSERT_EQ(spooled.size(), expected.size());
        EXPECT_TRUE(spooled.toVector() == expected);  // through forEach
        EXPECT_TRUE(std::equal(spooled.begin(), spooled.end(), expected.begin(), expected.end()));

        SpooledLines moved = std::move(spooled);
        EXPECT_TRUE(moved == expected);
        EXPECT_TRUE(spooled.empty());  // NOLINT(bugprone-use-after-move): moved from is empty
        moved.clear();
        EXPECT_EQ(filesOpenIn(folder.path()), 0U);
        moved.push_back("again");
        EXPECT_THAT(moved, testing::ElementsAre("again"));
    }
}

}  // namespace
}  // namespace tw
