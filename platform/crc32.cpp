#include "platform/crc32.h"

#include <array>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tw {
namespace {

// Eight tables, so that eight bytes are folded in per step (slicing by eight): a snapshot of
// a million entries is checked in a few milliseconds.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables makeTables() {
    Tables tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1U) != 0 ? 0xEDB88320U : 0U);
        }
        tables[0][byte] = crc;
    }
    for (std::size_t slice = 1; slice < 8; ++slice) {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const std::uint32_t previous = tables[slice - 1][byte];
            tables[slice][byte] = (previous >> 8) ^ tables[0][previous & 0xFFU];
        }
    }
    return tables;
}

constexpr Tables kTables = makeTables();

std::uint32_t littleEndian32(const char* bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

#if defined(__x86_64__)
// Carry-less multiplication folds 64 bytes per step (Intel's "Fast CRC Computation for
// Generic Polynomials Using PCLMULQDQ", with the constants of the reflected polynomial, as
// zlib's derivatives use it): about eight times the tables' speed, which matters when the
// report block of a cycle that finds millions of changes is checked as it is written
// (0.3 s of a 2.3 s cycle over a million files with the tables). `size` is at least 64 and
// a multiple of 16; gives the register as the tables would leave it.
#define TW_CARRYLESS __attribute__((target("pclmul,sse4.1")))

TW_CARRYLESS __m128i load(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The 128 bits of `value` moved ahead by the distance `constants` stand for, and `next` added.
TW_CARRYLESS __m128i fold(__m128i value, __m128i constants, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(value, constants, 0x00);
    const __m128i high = _mm_clmulepi64_si128(value, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

TW_CARRYLESS std::uint32_t foldByMultiplying(std::uint32_t crc, const char* bytes,
                                             std::size_t size) {
    __m128i x1 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(bytes + 16);
    __m128i x3 = load(bytes + 32);
    __m128i x4 = load(bytes + 48);
    bytes += 64;
    size -= 64;
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    for (; size >= 64; bytes += 64, size -= 64) {
        x1 = fold(x1, k1k2, load(bytes));
        x2 = fold(x2, k1k2, load(bytes + 16));
        x3 = fold(x3, k1k2, load(bytes + 32));
        x4 = fold(x4, k1k2, load(bytes + 48));
    }
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    for (; size >= 16; bytes += 16, size -= 16) {
        x1 = fold(x1, k3k4, load(bytes));
    }
    // 128 bits to 64, then Barrett's reduction to 32.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), x2);
    const __m128i polynomial = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), polynomial, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), polynomial, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, x2), 1));
}

#undef TW_CARRYLESS

bool canMultiplyCarrylessly() {
    static const bool supported =
        __builtin_cpu_supports("pclmul") != 0 && __builtin_cpu_supports("sse4.1") != 0;
    return supported;
}
#endif

}  // namespace

void Crc32::add(std::string_view bytes) {
    std::uint32_t crc = state_;
    const char* next = bytes.data();
    std::size_t left = bytes.size();
#if defined(__x86_64__)
    if (left >= 64 && canMultiplyCarrylessly()) {
        const std::size_t folded = left & ~std::size_t{15};
        crc = foldByMultiplying(crc, next, folded);
        next += folded;
        left -= folded;
    }
#endif
    for (; left >= 8; left -= 8, next += 8) {
        const std::uint32_t low = littleEndian32(next) ^ crc;
        const std::uint32_t high = littleEndian32(next + 4);
        crc = kTables[7][low & 0xFFU] ^ kTables[6][(low >> 8) & 0xFFU] ^
              kTables[5][(low >> 16) & 0xFFU] ^ kTables[4][low >> 24] ^ kTables[3][high & 0xFFU] ^
              kTables[2][(high >> 8) & 0xFFU] ^ kTables[1][(high >> 16) & 0xFFU] ^
              kTables[0][high >> 24];
    }
    for (; left > 0; --left, ++next) {
        crc = (crc >> 8) ^ kTables[0][(crc ^ static_cast<unsigned char>(*next)) & 0xFFU];
    }
    state_ = crc;
}

}  // namespace tw
