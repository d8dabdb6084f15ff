#pragma once
// ASCII case folding. File formats, option names and the registry's key
// names compare their letters case-insensitively in ASCII only: the C
// library's tolower() follows the locale (the desktop program sets the
// user's), which would fold other bytes differently from machine to machine.
#include <string>
#include <string_view>

namespace pressmark::ascii {

constexpr char toLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char toUpper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The text with its ASCII letters in lower (upper) case; other bytes stay.
std::string lowered(std::string_view text);
std::string uppered(std::string_view text);

// True when the two texts differ at most in the case of ASCII letters.
bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept;

}  // namespace pressmark::ascii
