#include "platform/page_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace tw {
namespace {

constexpr std::uint64_t kToTheEnd = std::numeric_limits<std::uint64_t>::max();
// How many pages one mincore call looks at: a bound on the vector, whatever the file's size.
constexpr std::uint64_t kPagesAtOnce = std::uint64_t{1} << 16;
// The kernel drops only whole folios, and read-ahead makes them up to 2 MiB: one that began
// before the last release's end is dropped by this one.
constexpr std::uint64_t kLargestFolio = std::uint64_t{2} << 20;

std::uint64_t pageSize() {
    static const auto size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// The kernel tells which pages of a file are cached only to the file's owner and to whoever
// could write it; to anyone else it says that every page is. Trusting that would leave
// whatever is read in the cache.
bool cacheIsVisible(const struct stat& info) {
    const uid_t me = ::geteuid();
    return me == 0 || me == info.st_uid;
}

}  // namespace

UncachedPages UncachedPages::of(int fd, const struct stat& info) {
    UncachedPages pages;
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
    void* const map = size == 0 || !cacheIsVisible(info)
                          ? MAP_FAILED
                          : ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        pages.ranges_.emplace_back(0, kToTheEnd);
        return pages;
    }
    const std::uint64_t page = pageSize();
    const std::uint64_t count = (size + page - 1) / page;
    std::vector<unsigned char> resident(std::min(count, kPagesAtOnce));
    std::uint64_t uncachedFrom = kToTheEnd;  // where the run of uncached pages began, if any
    bool seen = true;
    for (std::uint64_t first = 0; first < count && seen; first += resident.size()) {
        const std::uint64_t pagesNow = std::min<std::uint64_t>(resident.size(), count - first);
        seen = ::mincore(static_cast<char*>(map) + first * page, pagesNow * page,
                         resident.data()) == 0;
        for (std::uint64_t k = 0; k < pagesNow && seen; ++k) {
            const bool cached = (resident[k] & 1U) != 0;
            if (!cached && uncachedFrom == kToTheEnd) {
                uncachedFrom = (first + k) * page;
            } else if (cached && uncachedFrom != kToTheEnd) {
                pages.ranges_.emplace_back(uncachedFrom, (first + k) * page);
                uncachedFrom = kToTheEnd;
            }
        }
    }
    ::munmap(map, size);
    if (!seen) {
        pages.ranges_.assign(1, {0, kToTheEnd});
        return pages;
    }
    pages.ranges_.emplace_back(uncachedFrom == kToTheEnd ? count * page : uncachedFrom, kToTheEnd);
    return pages;
}

void UncachedPages::release(int fd, std::uint64_t begin, std::uint64_t end) {
    begin = begin > kLargestFolio ? begin - kLargestFolio : 0;
    for (; next_ < ranges_.size(); ++next_) {
        const auto [from, to] = ranges_[next_];
        const std::uint64_t low = std::max(from, begin);
        const std::uint64_t high = std::min(to, end);
        if (low < high) {
            const auto length = high == kToTheEnd ? 0 : static_cast<off_t>(high - low);
            ::posix_fadvise(fd, static_cast<off_t>(low), length, POSIX_FADV_DONTNEED);
        }
        if (to > end) {
            break;  // the range goes on past what has been read
        }
    }
}

void UncachedPages::releaseRest(int fd, std::uint64_t begin) {
    release(fd, begin, kToTheEnd);
}

}  // namespace tw
