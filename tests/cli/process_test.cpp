/*
 * Checks that a data folder can be held by one DataFolderLock at a time. take gives a result that
 * tests true when the lock is held, and otherwise puts the reason into problem.
 */
#include <gtest/gtest.h>

#include "cli/data_folder_lock.h"
#include "support/temp_dir.h"

namespace tw::cli {
namespace {

TEST(CliDataFolderLock, KeepsASecondRunOffTheSameDataFolder) {
    const test::TempDir data;
    std::string problem;
    {
        // The lock lasts as long as this object, so the end of the block frees the folder for the
        // last take.
        const auto first = DataFolderLock::take(data.path(), problem);
        ASSERT_TRUE(first) << problem;
        // Another open of the folder stands for another process: flock locks belong to it.
        EXPECT_FALSE(DataFolderLock::take(data.path(), problem));
        EXPECT_NE(problem.find("another treewarden-cli is using the data folder"),
                  std::string::npos)
            << problem;
    }
    EXPECT_TRUE(DataFolderLock::take(data.path(), problem)) << "the lock outlived its run";
}

TEST(CliDataFolderLock, NamesAFolderThatCannotBeOpened) {
    const test::TempDir data;
    std::string problem;
    // The folder gone was not created, so opening it fails and the system's own error text is
    // expected in the message.
    EXPECT_FALSE(DataFolderLock::take(data / "gone", problem));
    EXPECT_NE(problem.find("No such file or directory"), std::string::npos) << problem;
}

}  // namespace
}  // namespace tw::cli
