// Conversion of Windows-1252 bytes (how texts are kept in records and files) to UTF-8 for
// display and JSON. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace varlo {

std::string Cp1252ToUtf8(std::string_view bytes);

// Lower case of one Windows-1252 character by the Unicode rules: A-Z, the accented capitals
// 0xC0..0xDE (not the multiplication sign 0xD7), and the four capitals of 0x80..0x9F
// (S and Z with caron, the OE ligature, Y with diaeresis). Every other byte is itself.
char Cp1252Lower(char c);

// Value of one hexadecimal digit (either case), or -1 for any other character.
int HexDigitValue(char c);

// Escapes a UTF-8 text for a JSON string literal (without the quotes).
std::string JsonEscape(std::string_view utf8);

}  // namespace varlo

namespace varlo {

// UTF-8 to Windows-1252. False when the input is not valid UTF-8 or holds a character that
// Windows-1252 cannot represent; `bad` then holds the offending character (as UTF-8).
bool Utf8ToCp1252(std::string_view utf8, std::string& out, std::string& bad);

}  // namespace varlo
