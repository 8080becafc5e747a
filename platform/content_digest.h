#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace tw {

// The SHA-256 of a file's bytes: what the file is, whatever its name, times or inode.
class ContentDigest {
  public:
    static constexpr std::size_t kSize = 32;
    using Bytes = std::array<std::uint8_t, kSize>;

    ContentDigest() = default;  // all zero bytes
    explicit ContentDigest(const Bytes& bytes) : bytes_(bytes) {}

    const Bytes& bytes() const { return bytes_; }
    // 64 lower-case hex digits, as sha256sum writes them.
    std::string hex() const;

    friend bool operator==(const ContentDigest&, const ContentDigest&) = default;
    friend bool operator<(const ContentDigest& a, const ContentDigest& b) {
        return a.bytes_ < b.bytes_;
    }

  private:
    Bytes bytes_{};
};

}  // namespace tw

// The bytes of a cryptographic digest are evenly spread already: any eight of them are a hash.
template <>
struct std::hash<tw::ContentDigest> {
    std::size_t operator()(const tw::ContentDigest& digest) const noexcept {
        std::size_t value = 0;
        std::memcpy(&value, digest.bytes().data(), sizeof value);
        return value;
    }
};
