/*
 * Numbers digests consecutively from zero, so that a number alone locates its digest.
 */
#include "monitor/precise/digest_store.h"

#include <limits>
#include <stdexcept>

namespace tw {

std::uint32_t DigestStore::add(const ContentDigest& digest) {
    if (size_ >= std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("too many content digests to keep");
    }
    // True at 0, 16,384, 32,768 and so on: there is no chunk yet, or the last one is full.
    if ((size_ & kChunkMask) == 0) {
        chunks_.push_back(std::make_unique<ContentDigest[]>(std::size_t{1} << kChunkBits));
    }
    const auto number = static_cast<std::uint32_t>(size_++);
    chunks_.back()[number & kChunkMask] = digest;
    return number;
}

}  // namespace tw
