#include "plan/Digest.h"

#include <openssl/evp.h>

#include <cstring>
#include <new>

namespace veldorik {
namespace {

// SHA-256 of the parts one after another, cut to the digest's 16 bytes.
Digest digestOf(std::initializer_list<std::string_view> parts) {
    struct Context {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        ~Context() { EVP_MD_CTX_free(ctx); }
    };
    thread_local Context context;
    if (!context.ctx || EVP_DigestInit_ex(context.ctx, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
    for (const std::string_view part : parts)
        EVP_DigestUpdate(context.ctx, part.data(), part.size());
    unsigned char full[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.ctx, full, &size) != 1) throw std::bad_alloc();
    Digest digest;
    std::memcpy(digest.data(), full, digest.size());
    return digest;
}

}  // namespace

// The first byte tells the kinds apart; a pair's page goes with its length, so that no other
// page and anchor run together into the same bytes.
Digest pageDigest(std::string_view page) { return digestOf({"p", page}); }

Digest pairDigest(std::string_view page, std::string_view anchor) {
    unsigned char length[8];
    std::uint64_t n = page.size();
    for (unsigned char& byte : length) {
        byte = static_cast<unsigned char>(n & 0xFF);
        n >>= 8;
    }
    return digestOf({"l", {reinterpret_cast<const char*>(length), sizeof length}, page, anchor});
}

}  // namespace veldorik
