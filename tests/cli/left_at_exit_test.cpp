#include "cli/left_at_exit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "support/resident_memory.h"

namespace tw::cli {
namespace {

// Checks run one after another in one process: each leaves its lists, which take the place
// of the last one's instead of piling up.
TEST(ListsLeftToExitDeathTest, AreThoseOfTheLastCheckOnly) {
    if (!test::freedMemoryLeaves()) {
        GTEST_SKIP() << "the sanitizer has an allocator of its own";
    }
    EXPECT_EXIT(
        {
            PosixFileSystem fileSystem;
            const SystemClock clock;
            Monitor monitor("/nowhere/", fileSystem, clock);
            const long before = test::residentKilobytes();
            constexpr std::size_t kEntryBytes = std::size_t{16} << 20;
            for (int check = 0; check < 10; ++check) {
                monitor.List1.assign(1, std::string(kEntryBytes, 'a'));
                monitor.List2.assign(1, std::string(kEntryBytes, 'b'));
                leaveListsToExit(monitor);
                if (!monitor.List1.empty() || !monitor.List2.empty()) {
                    std::exit(2);
                }
            }
            // Two lists of 16 MB left, and not the twenty of all ten checks.
            std::exit(test::residentKilobytes() - before < 48L * 1024 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tw::cli
