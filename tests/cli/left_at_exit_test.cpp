#include "cli/left_at_exit.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <string>

#include "monitor/by_name/by_name_mode.h"
#include "support/resident_memory.h"

namespace tw::cli {
namespace {

// Checks run one after another in one process: each leaves its mode with its lists, which
// takes the place of the last one's instead of piling up.
TEST(ListsLeftToExitDeathTest, AreThoseOfTheLastCheckOnly) {
    if (!test::freedMemoryLeaves()) {
        GTEST_SKIP() << "the sanitizer has an allocator of its own";
    }
    EXPECT_EXIT(
        {
            // Large blocks mapped on their own, as the strings of big lists are: what stays
            // resident is what is kept, whatever the allocator's heap looked like before.
            ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
            const long before = test::residentKilobytes();
            constexpr std::size_t kEntryBytes = std::size_t{16} << 20;
            for (int check = 0; check < 10; ++check) {
                auto mode = std::make_unique<ByNameMode>();
                mode->List1 = EntryList{std::string(kEntryBytes, 'a')};
                mode->List2 = EntryList{std::string(kEntryBytes, 'b')};
                leaveToExit(std::move(mode));
            }
            // Two lists of 16 MB left, and not the twenty of all ten checks.
            std::exit(test::residentKilobytes() - before < 48L * 1024 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tw::cli
