#include "platform/large_blocks.h"

#include <malloc.h>

namespace tw {

void returnLargeBlocksWhenFreed() {
    // glibc's default threshold; setting it at all turns its growth off.
    constexpr int kLargeBlock = 128 * 1024;
    ::mallopt(M_MMAP_THRESHOLD, kLargeBlock);
}

}  // namespace tw
