#pragma once

namespace tw::test {

// The memory this process holds now (VmRSS of /proc/self/status), in kilobytes.
long residentKilobytes();

// Whether memory that is freed leaves the resident memory: not under the address sanitizer,
// whose allocator keeps freed blocks back for a while.
constexpr bool freedMemoryLeaves() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}

}  // namespace tw::test
