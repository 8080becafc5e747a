#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace tw {

// The pages of one open file that were not in the page cache before this program read it,
// so that reading the file leaves the cache as it found it: what the user had cached stays
// (the editor's file, the libraries in use), what the read brought in goes again rather
// than push the user's pages out.
class UncachedPages {
  public:
    // Looks at the file `fd` as `info` (its fstat) found it, through a mapping that is never
    // touched (mincore). Anything past its size, or all of it when that cannot be told,
    // counts as uncached.
    static UncachedPages of(int fd, const struct stat& info);

    // Drops from the cache the pages of [begin, end) that were not cached before. Called
    // with ranges in file order as the file is read, so that a large file never fills the
    // cache.
    void release(int fd, std::uint64_t begin, std::uint64_t end);
    // The same from `begin` on, to the end of the file and past it (what read-ahead
    // brought in, or what the file grew by): the last call for a file.
    void releaseRest(int fd, std::uint64_t begin);

  private:
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges_;  // sorted [begin, end)
    std::size_t next_ = 0;  // ranges before it lie wholly before what was released last
};

}  // namespace tw
