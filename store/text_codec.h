// Conversion of Windows-1252 bytes (how texts are kept in records and files) to UTF-8 for
// display and JSON. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace varlo {

std::string Cp1252ToUtf8(std::string_view bytes);

// Escapes a UTF-8 text for a JSON string literal (without the quotes).
std::string JsonEscape(std::string_view utf8);

}  // namespace varlo
