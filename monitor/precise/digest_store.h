#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/content_digest.h"

namespace tw {

// The content digests of tracked files, each under a number that stays its own: the baseline
// and the scan compared with it share one store, so that a digest carried from one to the
// other is never copied. Digests are kept in chunks, so that adding one never moves those
// already there (a vector that doubled would briefly hold a million digests twice).
class DigestStore {
  public:
    std::uint32_t add(const ContentDigest& digest);
    const ContentDigest& operator[](std::uint32_t number) const {
        return chunks_[number >> kChunkBits][number & kChunkMask];
    }
    std::size_t size() const { return size_; }

  private:
    static constexpr unsigned kChunkBits = 14;  // 16,384 digests, 512 KiB a chunk
    static constexpr std::uint32_t kChunkMask = (std::uint32_t{1} << kChunkBits) - 1;

    std::vector<std::unique_ptr<ContentDigest[]>> chunks_;
    std::size_t size_ = 0;
};

}  // namespace tw
