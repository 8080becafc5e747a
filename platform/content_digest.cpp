/*
 * Writes each digest byte as two hex digits, high half first, so the byte 0x0a becomes "0a".
 */
#include "platform/content_digest.h"

namespace tw {

std::string ContentDigest::hex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * kSize);
    for (const std::uint8_t byte : bytes_) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

}  // namespace tw
