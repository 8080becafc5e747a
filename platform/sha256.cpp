#include "platform/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace tw {
namespace {

// Fetched once: an implicit fetch by EVP_sha256() costs a lookup at every start, which shows
// when the files are small and many. Kept for the life of the program.
const EVP_MD* sha256() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

}  // namespace

void Sha256Hasher::FreeContext::operator()(evp_md_ctx_st* context) const {
    EVP_MD_CTX_free(context);
}

Sha256Hasher::Sha256Hasher() : context_(EVP_MD_CTX_new()) {
    if (sha256() == nullptr || !context_) {
        throw std::runtime_error("libcrypto offers no SHA-256");
    }
}

Sha256Hasher::~Sha256Hasher() = default;
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;

bool Sha256Hasher::start() {
    return EVP_DigestInit_ex2(context_.get(), sha256(), nullptr) == 1;
}

bool Sha256Hasher::add(const void* data, std::size_t size) {
    return EVP_DigestUpdate(context_.get(), data, size) == 1;
}

std::optional<ContentDigest> Sha256Hasher::finish() {
    ContentDigest::Bytes bytes{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), bytes.data(), &length) != 1 ||
        length != ContentDigest::kSize) {
        return std::nullopt;
    }
    return ContentDigest(bytes);
}

}  // namespace tw
