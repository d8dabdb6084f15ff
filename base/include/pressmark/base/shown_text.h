#pragma once
// Names as they may be shown on a terminal or in a line of a log. A file name
// may hold any byte but '/' and NUL: an ESC there would drive the terminal
// (its title, its colours, the cursor) and a newline would forge a line of
// its own. Shown text keeps every printable character, UTF-8 included, and
// spells out the rest, so that what is shown can be told apart and copied.
// Reports in a structured format (JSON) keep the real name instead.
#include <string>
#include <string_view>

namespace pressmark {

// `text` with its control characters escaped: "\n", "\t" and "\r" for those,
// "\xNN" (lower-case hex) for every other byte of a C0 control, DEL, a C1
// control (U+0080 to U+009F, two bytes in UTF-8) and any byte that is not
// part of well-formed UTF-8. Other text, a backslash included, is unchanged.
std::string ShownText(std::string_view text);

}  // namespace pressmark
