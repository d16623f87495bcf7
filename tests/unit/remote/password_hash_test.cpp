// The stored password form: salted hashes, the empty password, old plain-text values and
// damaged hash strings.
#include "password_hash.h"

#include <gtest/gtest.h>

namespace varlo {
namespace {

TEST(PasswordHash, HashVerifiesItsPasswordAndNothingElse) {
    const auto hash = HashPassword("Geheim 42");
    ASSERT_TRUE(hash.has_value());
    EXPECT_TRUE(IsPasswordHash(*hash));
    // The hash must not carry the password text.
    EXPECT_EQ(hash->find("Geheim"), std::string::npos);
    EXPECT_TRUE(VerifyPassword(*hash, "Geheim 42"));
    // Verification is exact. A different case, a missing or extra character, an empty input and a
    // trailing CR all fail.
    for (const char* wrong : {"geheim 42", "Geheim 4", "Geheim 42 ", "", "Geheim 42\r"})
        EXPECT_FALSE(VerifyPassword(*hash, wrong)) << wrong;
}

// Each call draws a new salt, so two hashes of one password differ, yet both verify.
TEST(PasswordHash, SamePasswordGetsADifferentSaltEachTime) {
    const auto a = HashPassword("x");
    const auto b = HashPassword("x");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(VerifyPassword(*a, "x"));
    EXPECT_TRUE(VerifyPassword(*b, "x"));
}

// An empty stored value is not a hash. It accepts only the empty input.
TEST(PasswordHash, EmptyPasswordInBothForms) {
    // The default setting: nothing stored, only the empty line logs in.
    EXPECT_TRUE(VerifyPassword("", ""));
    EXPECT_FALSE(VerifyPassword("", "x"));
    EXPECT_FALSE(IsPasswordHash(""));
    // The empty password hashed like any other.
    const auto hash = HashPassword("");
    ASSERT_TRUE(hash.has_value());
    EXPECT_TRUE(IsPasswordHash(*hash));
    EXPECT_TRUE(VerifyPassword(*hash, ""));
    EXPECT_FALSE(VerifyPassword(*hash, " "));
}

// A stored value that is not a hash is compared as plain text, exactly, and counts as cheap to
// verify.
TEST(PasswordHash, OldPlainTextValueIsRecognisedAndStillChecked) {
    EXPECT_FALSE(IsPasswordHash("hunter2"));
    EXPECT_TRUE(IsCheapToVerify("hunter2"));
    EXPECT_TRUE(VerifyPassword("hunter2", "hunter2"));
    EXPECT_FALSE(VerifyPassword("hunter2", "Hunter2"));
    EXPECT_FALSE(VerifyPassword("hunter2", "hunter"));
    EXPECT_FALSE(VerifyPassword("hunter2", ""));
}

TEST(PasswordHash, DamagedHashMatchesNothing) {
    const auto hash = HashPassword("abc");
    ASSERT_TRUE(hash.has_value());
    std::string cut = hash->substr(0, hash->size() - 5);
    std::string flipped = *hash;
    // Writing 'B' over an 'A', and 'A' over anything else, always changes the character.
    flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
    std::string embeddedNul = *hash;
    embeddedNul[12] = '\0';
    const std::string tooLong = *hash + std::string(200, 'A');
    // Each damaged form is still recognised as a hash, so it is never compared as plain text. None
    // of them verifies the real password or the empty one.
    for (const std::string& bad : {cut, flipped, embeddedNul, tooLong, std::string("$argon2id$"),
                                   std::string("$argon2id$junk")}) {
        EXPECT_TRUE(IsPasswordHash(bad));
        EXPECT_FALSE(VerifyPassword(bad, "abc"));
        EXPECT_FALSE(VerifyPassword(bad, ""));
    }
}

TEST(PasswordHash, HashIsNotCheapToVerify) {
    const auto hash = HashPassword("abc");
    ASSERT_TRUE(hash.has_value());
    // Only the hashed form is costly to check. Empty and plain-text stored values are cheap.
    EXPECT_FALSE(IsCheapToVerify(*hash));
    EXPECT_TRUE(IsCheapToVerify(""));
}

TEST(PasswordHash, WipeClearsTheText) {
    std::string secret = "abc";
    WipeSecret(secret);
    // WipeSecret leaves the string empty.
    EXPECT_TRUE(secret.empty());
}

}  // namespace
}  // namespace varlo
