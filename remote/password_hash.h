// The remote access password as it is kept in the settings: a salted Argon2id hash string
// from libsodium, never the text itself. Used by the server's login check (on a worker
// thread) and by the settings store (main thread); every function is thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varlo {

// A fresh salted hash of `plain` (interactive limits: about 90 ms and 64 MiB). Also the empty
// password gets a real hash. Empty optional when libsodium cannot start or runs out of
// memory; the caller must then keep the old stored value rather than store nothing, since an
// empty stored value means "empty password".
std::optional<std::string> HashPassword(std::string_view plain);

// True when `stored` is a hash string HashPassword made (an Argon2 "$argon2…$" string), false
// for the empty value and for an old value kept as plain text, which the settings store
// hashes on its next save.
bool IsPasswordHash(std::string_view stored);

// Whether `attempt` is the password `stored` stands for, with a run time that does not depend
// on how much of the attempt is right:
//  - a hash string: Argon2 verification (about 90 ms; keep it off the main thread);
//  - "" (the default, no password set): only the empty attempt is right;
//  - anything else, an old plain-text value: fixed-length digests of both compared in
//    constant time.
// A damaged hash string matches nothing.
bool VerifyPassword(std::string_view stored, std::string_view attempt);

// True when `stored` lets the empty line in: no password set, or the hash of an empty one.
// A server with such a password is open to anyone who can reach its port.
bool PasswordIsEmpty(std::string_view stored);

// True when checking `attempt` against `stored` is cheap enough for the main thread (the
// empty and the plain-text forms).
bool IsCheapToVerify(std::string_view stored);

// Overwrites the bytes of `secret` before it is released.
void WipeSecret(std::string& secret);

}  // namespace varlo
