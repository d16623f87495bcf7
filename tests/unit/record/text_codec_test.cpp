// Windows-1252 <-> UTF-8 and JSON escaping.
#include "text_codec.h"

#include <gtest/gtest.h>

namespace varlo {
namespace {

TEST(TextCodec, Cp1252ToUtf8) {
    EXPECT_EQ(Cp1252ToUtf8("A\xE4\xDF"), "A\xC3\xA4\xC3\x9F");
    // 0x80 maps to the three-byte euro sign. 0x81, which Windows-1252 leaves undefined, passes as
    // U+0081, two bytes.
    EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");
    EXPECT_EQ(Cp1252ToUtf8("\x81"), "\xC2\x81");
}

TEST(TextCodec, Utf8ToCp1252RoundTripAndRejects) {
    std::string out, bad;
    ASSERT_TRUE(Utf8ToCp1252("M\xC3\xBCnchen \xE2\x82\xAC", out, bad));
    EXPECT_EQ(out, "M\xFCnchen \x80");
    EXPECT_EQ(Cp1252ToUtf8(out), "M\xC3\xBCnchen \xE2\x82\xAC");
    // A character with no Windows-1252 byte makes the conversion return false, and the offending
    // sequence is put in bad. A truncated lead byte and a lone 0xFF are rejected too.
    EXPECT_FALSE(Utf8ToCp1252("\xE4\xB8\xAD", out, bad));  // a Chinese character
    EXPECT_EQ(bad, "\xE4\xB8\xAD");
    EXPECT_FALSE(Utf8ToCp1252("\xC3", out, bad));  // cut short
    EXPECT_FALSE(Utf8ToCp1252("\xFF", out, bad));
}

TEST(TextCodec, JsonEscape) {
    EXPECT_EQ(JsonEscape("a\"b\\c\n\x01"), "a\\\"b\\\\c\\n\\u0001");
}

}  // namespace
}  // namespace varlo
