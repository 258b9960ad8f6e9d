#include "common/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/unorm2.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace drivane::Unicode {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

bool isAscii(std::string_view text) {
  // Eight bytes at a time: whole scene files and request lines pass through here.
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & 0x8080808080808080u) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

bool isAsciiSpace(unsigned char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// Walks the code points of `text`, ill-formed sequences reading as U+FFFD. Returns false to
// stop from `visit(codePoint, wellFormed)`.
template <typename Visit>
void forEachCodePoint(std::string_view text, Visit visit) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int64_t length = static_cast<std::int64_t>(text.size());
  std::int64_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    bool wellFormed = c >= 0;
    if (!visit(static_cast<char32_t>(wellFormed ? c : 0xFFFD), wellFormed)) return;
  }
}

bool isWellFormed(std::string_view text) {
  bool ok = true;
  forEachCodePoint(text, [&](char32_t, bool wellFormed) { return ok = wellFormed; });
  return ok;
}

icu::UnicodeString toIcu(std::string_view text) {
  // fromUTF8 replaces each ill-formed sequence with U+FFFD.
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// One character break iterator per thread, made on first use: creating one loads rules and is
// far dearer than resetting its text.
icu::BreakIterator* graphemeIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return iterator.get();
}

// The UTF-16 offset after the first `limit` grapheme clusters of `text` (its length when it
// has no more). Without break data, code points stand in for clusters.
std::int32_t graphemeBoundary(const icu::UnicodeString& text, std::size_t limit,
                              std::size_t* counted) {
  std::size_t n = 0;
  std::int32_t position = 0;
  if (icu::BreakIterator* it = graphemeIterator()) {
    it->setText(text);
    while (n < limit) {
      std::int32_t next = it->next();
      if (next == icu::BreakIterator::DONE) break;
      position = next;
      ++n;
    }
  } else {
    while (n < limit && position < text.length()) {
      position = text.moveIndex32(position, 1);
      ++n;
    }
  }
  if (counted) *counted = n;
  return position;
}

// The byte length of the ASCII prefix that holds `limit` clusters, and how many it holds.
// In ASCII every byte is a cluster of its own except CR LF, which is one.
std::size_t asciiBoundary(std::string_view text, std::size_t limit, std::size_t* counted) {
  std::size_t i = 0;
  std::size_t n = 0;
  while (i < text.size() && n < limit) {
    i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    ++n;
  }
  if (counted) *counted = n;
  return i;
}

}  // namespace

std::string validUtf8(std::string_view text) {
  if (isValidUtf8(text)) return std::string(text);
  return toUtf8(toIcu(text));
}

bool isValidUtf8(std::string_view text) {
  return isAscii(text) || isWellFormed(text);
}

std::size_t graphemeCount(std::string_view text) {
  std::size_t counted = 0;
  if (isAscii(text)) {
    asciiBoundary(text, text.size(), &counted);
    return counted;
  }
  graphemeBoundary(toIcu(text), SIZE_MAX, &counted);
  return counted;
}

std::string clipGraphemes(std::string_view text, std::size_t limit) {
  if (isAscii(text)) {
    std::size_t end = asciiBoundary(text, limit, nullptr);
    if (end == text.size()) return std::string(text);
    std::string out(text.substr(0, end));
    out += kEllipsis;
    return out;
  }
  // A cluster holds at least one code point: few enough code points need no break iterator.
  std::size_t codePoints = 0;
  bool wellFormed = true;
  forEachCodePoint(text, [&](char32_t, bool ok) {
    ++codePoints;
    wellFormed = wellFormed && ok;
    return true;
  });
  if (wellFormed && codePoints <= limit) return std::string(text);

  icu::UnicodeString wide = toIcu(text);
  std::int32_t end = graphemeBoundary(wide, limit, nullptr);
  if (end >= wide.length()) return toUtf8(wide);
  std::string out = toUtf8(icu::UnicodeString(wide, 0, end));
  out += kEllipsis;
  return out;
}

std::string toLower(std::string_view text) {
  if (isAscii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  icu::UnicodeString wide = toIcu(text);
  wide.toLower(icu::Locale::getRoot());
  return toUtf8(wide);
}

bool isWhitespaceOrNewline(char32_t c) {
  if (c < 0x80) return isAsciiSpace(static_cast<unsigned char>(c));
  if (c == 0x85 || c == 0x2028 || c == 0x2029) return true;
  return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string trim(std::string_view text) {
  if (isAscii(text)) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isAsciiSpace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && isAsciiSpace(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(begin, end - begin));
  }
  std::string valid = validUtf8(text);
  std::string_view view = valid;
  // Leading: the byte offset of the first code point that is not white space.
  std::size_t begin = view.size();
  std::size_t offset = 0;
  forEachCodePoint(view, [&](char32_t c, bool) {
    if (!isWhitespaceOrNewline(c)) {
      begin = offset;
      return false;
    }
    offset += U8_LENGTH(static_cast<UChar32>(c));
    return true;
  });
  // Trailing: step back one code point at a time (the text is well formed by now).
  std::size_t end = view.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(view[start]) & 0xC0) == 0x80) --start;
    char32_t last = 0;
    forEachCodePoint(view.substr(start, end - start), [&](char32_t c, bool) {
      last = c;
      return false;
    });
    if (!isWhitespaceOrNewline(last)) break;
    end = start;
  }
  return std::string(view.substr(begin, end - begin));
}

std::string nfc(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString wide = toIcu(text);
  if (U_FAILURE(status) || normalizer == nullptr) return toUtf8(wide);
  icu::UnicodeString normal = normalizer->normalize(wide, status);
  if (U_FAILURE(status)) return toUtf8(wide);
  return toUtf8(normal);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (isAscii(a) && isAscii(b)) return a == b;
  return nfc(a) == nfc(b);
}

bool caselessEqual(std::string_view a, std::string_view b) {
  // Identifiers are nearly always ASCII, where folding is plain lower-casing: one pass that stops
  // at the first difference. Folding an ASCII letter gives that one letter and never nothing, so
  // an ASCII mismatch, or one text ending first while both are ASCII so far, settles it; only a
  // byte outside ASCII calls for full folding.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i < common; ++i) {
    if (((a[i] | b[i]) & 0x80) != 0) break;
    if (lower(a[i]) != lower(b[i])) return false;
  }
  if (i == common && isAscii(a.substr(i)) && isAscii(b.substr(i))) return a.size() == b.size();
  // Folds case and compares canonical decompositions, without building either text in full.
  const icu::UnicodeString wa = toIcu(a);
  const icu::UnicodeString wb = toIcu(b);
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t order = unorm_compare(wa.getBuffer(), wa.length(), wb.getBuffer(), wb.length(),
                                           U_COMPARE_IGNORE_CASE, &status);
  return U_SUCCESS(status) && order == 0;
}

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  if (isAscii(text)) {
    for (char c : text) out.push_back(static_cast<char16_t>(c));
    return out;
  }
  icu::UnicodeString converted = toIcu(text);
  out.assign(converted.getBuffer(), static_cast<std::size_t>(converted.length()));
  return out;
}

std::string fromUtf16(std::u16string_view text) {
  // The read-only alias constructor does not copy; toUTF8String replaces unpaired surrogates.
  icu::UnicodeString alias(false, text.data(), static_cast<std::int32_t>(text.size()));
  return toUtf8(alias);
}

}  // namespace drivane::Unicode
