#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "platform/content_digest.h"

struct evp_md_ctx_st;

namespace tw {

// SHA-256 through libcrypto, which uses the CPU's SHA instructions where it has them. One
// hasher serves file after file: start() begins the next one.
class Sha256Hasher {
  public:
    // Throws std::runtime_error when libcrypto offers no SHA-256 (a broken installation).
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;
    Sha256Hasher(Sha256Hasher&&) noexcept;
    Sha256Hasher& operator=(Sha256Hasher&&) noexcept;

    // Each false when libcrypto fails, which its SHA-256 does not do on a sound system.
    bool start();
    bool add(const void* data, std::size_t size);
    std::optional<ContentDigest> finish();

  private:
    struct FreeContext {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, FreeContext> context_;
};

}  // namespace tw
