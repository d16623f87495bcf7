// Password hashing and verification on libsodium's crypto_pwhash (Argon2id); used by the
// server's checker thread and the settings store, any thread.
#include "password_hash.h"

#include <sodium.h>

#include <array>

namespace varlo {
namespace {

bool SodiumReady() {
    // sodium_init is thread-safe and returns 1 once already initialised.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

using Digest = std::array<unsigned char, crypto_generichash_BYTES>;

Digest DigestOf(std::string_view text) {
    Digest d{};
    crypto_generichash(d.data(), d.size(), reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), nullptr, 0);
    return d;
}

}  // namespace

std::optional<std::string> HashPassword(std::string_view plain) {
    if (!SodiumReady())
        return std::nullopt;
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, plain.data(), plain.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return std::nullopt;
    }
    return std::string(out);
}

bool IsPasswordHash(std::string_view stored) {
    return stored.starts_with("$argon2id$") || stored.starts_with("$argon2i$");
}

bool IsCheapToVerify(std::string_view stored) {
    return !IsPasswordHash(stored);
}

bool VerifyPassword(std::string_view stored, std::string_view attempt) {
    if (stored.empty())
        return attempt.empty();
    if (!SodiumReady())
        return false;
    if (IsPasswordHash(stored)) {
        // The verifier reads a NUL-terminated string of less than crypto_pwhash_STRBYTES.
        if (stored.size() >= crypto_pwhash_STRBYTES ||
            stored.find('\0') != std::string_view::npos) {
            return false;
        }
        const std::string hash(stored);
        return crypto_pwhash_str_verify(hash.c_str(), attempt.data(), attempt.size()) == 0;
    }
    const Digest a = DigestOf(stored);
    const Digest b = DigestOf(attempt);
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool PasswordIsEmpty(std::string_view stored) {
    return stored.empty() || VerifyPassword(stored, "");
}

void WipeSecret(std::string& secret) {
    if (!secret.empty())
        sodium_memzero(secret.data(), secret.size());
    secret.clear();
}

}  // namespace varlo
