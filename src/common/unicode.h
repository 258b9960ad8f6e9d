// Text as people see it: user-perceived characters, default case mapping, white-space
// trimming and canonical equivalence (ICU underneath).
//
// Every function takes and returns UTF-8. Invalid input never fails: each ill-formed sequence
// reads as U+FFFD, so the output is always valid UTF-8. Pure ASCII text takes a fast path that
// never touches ICU, since the tree walk calls these for every element of a window.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace drivane::Unicode {

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(std::string_view text);
// Whether the text is well-formed UTF-8 (no ill-formed sequence, no encoded surrogate).
bool isValidUtf8(std::string_view text);

// The number of extended grapheme clusters.
std::size_t graphemeCount(std::string_view text);

// The first `limit` extended grapheme clusters followed by "…" (U+2026) when the text has
// more than `limit`; otherwise the text unchanged.
std::string clipGraphemes(std::string_view text, std::size_t limit);

// Full lower-casing with the default (root) case mapping; the user's locale plays no part.
std::string toLower(std::string_view text);

// The text without white space and newlines at either end: general category Zs, tab, and
// U+000A to U+000D, U+0085, U+2028 and U+2029.
std::string trim(std::string_view text);
bool isWhitespaceOrNewline(char32_t c);

// UTF-16 code units of the text (ill-formed UTF-8 reads as U+FFFD), and back (an unpaired
// surrogate reads as U+FFFD).
std::u16string toUtf16(std::string_view text);
std::string fromUtf16(std::u16string_view text);

// Normalisation form C.
std::string nfc(std::string_view text);
// Whether two texts are canonically equivalent (equal after NFC).
bool canonicallyEqual(std::string_view a, std::string_view b);

}  // namespace drivane::Unicode
