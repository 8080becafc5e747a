#pragma once

#include <cstdint>
#include <string_view>

namespace tw {

// The CRC-32 of zlib, gzip and PNG (reflected polynomial 0xEDB88320), fed piece by piece:
// enough to tell a data file that is still what was written from one cut short or changed.
class Crc32 {
  public:
    void add(std::string_view bytes);
    std::uint32_t value() const { return ~state_; }

  private:
    std::uint32_t state_ = ~std::uint32_t{0};
};

}  // namespace tw
