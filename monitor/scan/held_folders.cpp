/*
 * Counts held folder descriptors in one atomic counter. Each HeldFolder gives its place back when
 * its last owner lets go, so the HeldFolders must outlive it.
 */
#include "monitor/scan/held_folders.h"

#include <sys/resource.h>

#include <algorithm>

namespace tw {
namespace {

// A share of the process's limit of open files.
unsigned shareOfOpenFileLimit() {
    constexpr rlim_t kMost = 256;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return kMost;
    }
    // A limit of 1024 or more gives 256, 400 gives 100, and one below 4 still gives 1.
    return static_cast<unsigned>(std::clamp<rlim_t>(limit.rlim_cur / 4, 1, kMost));
}

}  // namespace

HeldFolder::HeldFolder(FileDescriptor folder, HeldFolders& budget)
    : folder_(std::move(folder)), budget_(budget) {}

HeldFolder::~HeldFolder() {
    budget_.held_.fetch_sub(1, std::memory_order_relaxed);
}

HeldFolders::HeldFolders(unsigned most) : most_(most != 0 ? most : shareOfOpenFileLimit()) {}

std::shared_ptr<const HeldFolder> HeldFolders::hold(FileDescriptor& folder, bool isRoot) {
    const unsigned before = held_.fetch_add(1, std::memory_order_relaxed);
    // Testing the count fetch_add returned keeps two threads from both taking the last place; the
    // root takes one even past the limit.
    if (isRoot || before < most_) {
        return std::make_shared<const HeldFolder>(std::move(folder), *this);
    }
    held_.fetch_sub(1, std::memory_order_relaxed);
    folder.reset();
    return nullptr;
}

}  // namespace tw
