#include "platform/large_blocks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "support/resident_memory.h"

namespace tw {
namespace {

// Allocates a large block, touches every page of it and frees it.
void useAndFree(std::size_t bytes) {
    void* block = std::malloc(bytes);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, bytes);
    asm volatile("" : : "g"(block) : "memory");  // the block is really made and used
    std::free(block);
}

// A second large block of a cycle, a little smaller than the first, goes back to the system
// too once freed; by default it stays in the heap, counted in the program's memory.
TEST(LargeBlocksDeathTest, AreGivenBackWhenFreed) {
    if (!test::freedMemoryLeaves()) {
        GTEST_SKIP() << "the sanitizer has an allocator of its own";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh allocator in a process of its own
    EXPECT_EXIT(
        {
            returnLargeBlocksWhenFreed();
            const long before = test::residentKilobytes();
            useAndFree(std::size_t{16} << 20);
            useAndFree(std::size_t{15} << 20);
            std::exit(test::residentKilobytes() - before < 4L * 1024 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tw
