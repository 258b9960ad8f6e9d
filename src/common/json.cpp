#include "common/json.h"
#include "common/json_line.h"

#include <rapidjson/error/en.h>
#include <rapidjson/internal/dtoa.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>

#include "common/unicode.h"

namespace drivane::json {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The value of a number text that std::from_chars found outside the range of a double: the
// largest finite double when its magnitude is too large, zero when it is too small; with its
// sign either way. Which one follows from the decimal exponent of its first significant digit.
double beyondRange(std::string_view text) {
  const bool negative = text.front() == '-';
  std::size_t i = negative ? 1 : 0;
  const std::size_t intStart = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  std::int64_t lead;  // the power of ten of the first significant digit, before the exponent
  if (i - intStart > 1 || text[intStart] != '0') {
    lead = static_cast<std::int64_t>(i - intStart) - 1;
  } else {
    lead = -1;
    if (i < text.size() && text[i] == '.') {
      for (++i; i < text.size() && text[i] == '0'; ++i) --lead;
    }
  }
  while (i < text.size() && text[i] != 'e' && text[i] != 'E') ++i;
  std::int64_t exponent = 0;
  if (i < text.size()) {
    ++i;
    bool minus = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
    constexpr std::int64_t kCap = 1'000'000'000'000'000;  // far past any double; no overflow
    for (; i < text.size() && isDigit(text[i]); ++i) {
      if (exponent < kCap) exponent = exponent * 10 + (text[i] - '0');
    }
    if (minus) exponent = -exponent;
  }
  const double magnitude = lead + exponent >= 0 ? std::numeric_limits<double>::max() : 0.0;
  return negative ? -magnitude : magnitude;
}

}  // namespace

Value Value::fromNumberText(std::string_view text) {
  const char* first = text.data();
  const char* last = first + text.size();
  // Integers, nearly every number of a scene, are told apart in one pass.
  if (std::none_of(text.begin(), text.end(),
                   [](char c) { return c == '.' || c == 'e' || c == 'E'; })) {
    if (text.front() == '-') {
      std::int64_t i = 0;
      auto [end, ec] = std::from_chars(first, last, i);
      if (ec == std::errc() && end == last) {
        if (i != 0) return Value(static_cast<long long>(i));
        Value v;  // -0: the integer 0, written back as -0
        v.data_ = Spelled{std::int64_t{0}, std::make_shared<const std::string>(text)};
        return v;
      }
    } else {
      std::uint64_t u = 0;
      auto [end, ec] = std::from_chars(first, last, u);
      if (ec == std::errc() && end == last) return Value(static_cast<unsigned long long>(u));
    }
  }
  double d = 0;
  auto [end, ec] = std::from_chars(first, last, d);
  if (ec == std::errc::result_out_of_range) d = beyondRange(text);
  // The form the writer would give the double; the text is kept only when it differs.
  char buffer[32];
  char* written = rapidjson::internal::dtoa(d, buffer);
  if (ec == std::errc() && end == last &&
      std::string_view(buffer, static_cast<std::size_t>(written - buffer)) == text) {
    return Value(d);
  }
  Value v;
  v.data_ = Spelled{d, std::make_shared<const std::string>(text)};
  return v;
}

template <typename T>
const T& Value::number() const {
  if (const auto* spelled = std::get_if<Spelled>(&data_)) return std::get<T>(spelled->number);
  return std::get<T>(data_);
}

std::int64_t Value::asInt() const {
  return number<std::int64_t>();
}

std::uint64_t Value::asUInt() const {
  return number<std::uint64_t>();
}

const std::string* Value::numberText() const {
  if (const auto* spelled = std::get_if<Spelled>(&data_)) return spelled->text.get();
  return nullptr;
}

Value::Value(unsigned long long u) {
  if (u <= static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) {
    data_ = static_cast<std::int64_t>(u);
  } else {
    data_ = static_cast<std::uint64_t>(u);
  }
}

double Value::asDouble() const {
  switch (type()) {
    case Type::Int:
      return static_cast<double>(number<std::int64_t>());
    case Type::UInt:
      return static_cast<double>(number<std::uint64_t>());
    case Type::Double:
      return number<double>();
    default:
      return 0.0;
  }
}

const std::string& Value::asString() const {
  if (type() == Type::Verbatim) return std::get<Verbatim>(data_).text;
  return std::get<std::string>(data_);
}

const Value* Value::find(std::string_view key) const {
  if (!isObject()) return nullptr;
  for (const auto& [k, v] : asObject()) {
    if (k == key) return &v;
  }
  return nullptr;
}

Value& Value::operator[](std::string_view key) {
  if (isNull()) data_ = Object{};
  auto& object = asObject();
  for (auto& [k, v] : object) {
    if (k == key) return v;
  }
  object.emplace_back(std::string(key), Value());
  return object.back().second;
}

bool operator==(const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) {
    if (a.type() != b.type()) return a.asDouble() == b.asDouble();
    if (a.type() == Value::Type::Int) return a.asInt() == b.asInt();
    if (a.type() == Value::Type::UInt) return a.asUInt() == b.asUInt();
    return a.asDouble() == b.asDouble();
  }
  if (a.isString() && b.isString()) return a.asString() == b.asString();
  return a.data_ == b.data_;
}

namespace {

constexpr std::size_t kMaxDepth = 512;

// A \u escape of a lone surrogate comes out of RapidJSON as the surrogate's three-byte form
// (ED A0..BF xx), which is not UTF-8: each becomes U+FFFD (EF BF BD), of the same length. Raw
// input bytes were validated, so only escapes can have produced them.
std::string text(const char* s, rapidjson::SizeType n) {
  std::string out(s, n);
  if (std::memchr(s, 0xED, n) == nullptr) return out;
  for (std::size_t i = 0; i + 2 < out.size(); ++i) {
    if (static_cast<unsigned char>(out[i]) == 0xED &&
        static_cast<unsigned char>(out[i + 1]) >= 0xA0) {
      out.replace(i, 3, "\xEF\xBF\xBD");
      i += 2;
    }
  }
  return out;
}

using Input = rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream>;

// SAX handler that builds a Value tree with an explicit stack. Nesting is limited so that no
// input can make the recursive parts of the program (destroying or writing a value) run out of
// stack; a deeper text is refused like any other invalid JSON. Numbers arrive as text and are
// read from the original, which the normalised copy may have rewritten (see `normalised`).
//
// The entries of the open arrays and objects wait in two lists shared by every level (innermost
// last) and move into a vector of exactly their number when their container closes: one
// allocation per array or object, none wasted on growing, which is most of the cost of a large
// text.
class Builder {
 public:
  // `input`: the stream when the parser hands out copies of numbers; `base`: the start of the
  // parsed text when it parses in place, and hands out numbers where they stand in it.
  Builder(std::string_view original, const Input* input, const char* base, std::size_t maxDepth)
      : original_(original),
        input_(input),
        base_(base),
        maxDepth_(maxDepth),
        escapes_(original.find("\\u") != std::string_view::npos) {}

  bool Null() { return put(Value()); }
  bool Bool(bool b) { return put(Value(b)); }
  // Numbers come only through RawNumber (kParseNumbersAsStringsFlag).
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(std::int64_t) { return false; }
  bool Uint64(std::uint64_t) { return false; }
  bool Double(double) { return false; }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    // A copy of a number leaves the stream right after the number's last character.
    std::size_t start = base_ != nullptr ? static_cast<std::size_t>(s - base_) : input_->Tell() - n;
    return put(Value::fromNumberText(original_.substr(start, n)));
  }
  bool String(const char* s, rapidjson::SizeType n, bool) { return put(Value(string(s, n))); }
  bool StartObject() { return start(true, members_.size()); }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    open_.back().pending = members_.size();
    members_.emplace_back(string(s, n), Value());
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    const std::size_t from = open_.back().start;
    Object object;
    object.reserve(members_.size() - from);
    std::move(members_.begin() + static_cast<std::ptrdiff_t>(from), members_.end(),
              std::back_inserter(object));
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(from), members_.end());
    open_.pop_back();
    return put(Value(std::move(object)));
  }
  bool StartArray() { return start(false, items_.size()); }
  bool EndArray(rapidjson::SizeType) {
    const std::size_t from = open_.back().start;
    Array array;
    array.reserve(items_.size() - from);
    std::move(items_.begin() + static_cast<std::ptrdiff_t>(from), items_.end(),
              std::back_inserter(array));
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(from), items_.end());
    open_.pop_back();
    return put(Value(std::move(array)));
  }

  std::optional<Value> result() { return std::move(root_); }
  bool wasTooDeep() const { return tooDeep_; }

 private:
  struct Open {
    bool isObject;
    std::size_t start;        // its first entry in `members_` or `items_`
    std::size_t pending = 0;  // an object's member whose value comes next
  };

  // Only a \u escape can give a string the bytes `text` mends.
  std::string string(const char* s, rapidjson::SizeType n) const {
    return escapes_ ? text(s, n) : std::string(s, n);
  }
  bool start(bool isObject, std::size_t at) {
    if (open_.size() >= maxDepth_) {
      tooDeep_ = true;
      return false;
    }
    open_.push_back(Open{isObject, at});
    return true;
  }
  bool put(Value v) {
    if (open_.empty()) {
      root_ = std::move(v);
    } else if (open_.back().isObject) {
      members_[open_.back().pending].second = std::move(v);
    } else {
      items_.push_back(std::move(v));
    }
    return true;
  }

  std::string_view original_;
  const Input* input_;
  const char* base_;
  std::size_t maxDepth_;
  bool escapes_;  // the text holds a \u escape
  std::vector<Open> open_;
  std::vector<std::pair<std::string, Value>> members_;
  std::vector<Value> items_;
  std::optional<Value> root_;
  bool tooDeep_ = false;
};

bool isHex(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code unit of the \uXXXX escape at `at`, or -1 when there is none.
long escapedUnit(std::string_view s, std::size_t at) {
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    if (!isHex(s[k])) return -1;
    unit = unit * 16 + (isDigit(s[k]) ? s[k] - '0' : (s[k] | 0x20) - 'a' + 10);
  }
  return unit;
}

// The end of the number token that starts at `i`, or `i` when none starts there.
std::size_t numberEnd(std::string_view s, std::size_t i) {
  std::size_t j = i;
  if (j < s.size() && s[j] == '-') ++j;
  if (j >= s.size() || !isDigit(s[j])) return i;
  if (s[j] == '0') {
    ++j;
  } else {
    while (j < s.size() && isDigit(s[j])) ++j;
  }
  if (j < s.size() && s[j] == '.') {
    if (j + 1 >= s.size() || !isDigit(s[j + 1])) return i;
    for (j += 2; j < s.size() && isDigit(s[j]);) ++j;
  }
  if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
    std::size_t k = j + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    if (k >= s.size() || !isDigit(s[k])) return i;
    while (k < s.size() && isDigit(s[k])) ++k;
    j = k;
  }
  return j;
}

// Whether RapidJSON could refuse the number token or overflow its exponent arithmetic on it:
// only short tokens with an exponent under 100 are left to it.
bool risky(std::string_view token) {
  if (token.size() > 32) return true;
  std::size_t e = token.find_first_of("eE");
  if (e == std::string_view::npos) return false;
  std::size_t k = e + 1;
  if (token[k] == '+' || token[k] == '-') ++k;
  while (k + 1 < token.size() && token[k] == '0') ++k;
  return token.size() - k > 2;
}

// A copy of `text`, of the same length, that RapidJSON 1.1 reads safely where the rules above
// differ from its own: a number token it might refuse or compute unsafely becomes "0e00…0" (the
// value is read from the original text), and a \u escape of a lone surrogate becomes \ufffd
// (RapidJSON refuses a lone high surrogate). Offsets are unchanged, so error positions and
// number texts still point into the original.
std::string normalised(std::string_view original) {
  std::string s(original);
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      for (++i; i < s.size() && s[i] != '"';) {
        if (s[i] != '\\') {
          ++i;
          continue;
        }
        long unit = escapedUnit(s, i);
        if (unit < 0xD800 || unit > 0xDFFF) {
          i += unit < 0 ? 2 : 6;
          continue;
        }
        long next = escapedUnit(s, i + 6);
        if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
          i += 12;  // a high-low pair
          continue;
        }
        s.replace(i + 2, 4, "fffd");
        i += 6;
      }
      ++i;
    } else if (c == '-' || isDigit(c)) {
      std::size_t end = numberEnd(s, i);
      if (end == i) {
        ++i;
        continue;
      }
      if (risky(std::string_view(s).substr(i, end - i))) {
        s.replace(i, end - i, "0e" + std::string(end - i - 2, '0'));
      }
      i = end;
    } else {
      ++i;
    }
  }
  return s;
}

// Lines this long could hold a fraction long enough to overflow RapidJSON's exponent
// arithmetic, so they are normalised before the first parse.
constexpr std::size_t kNormaliseFirst = 64u << 20;

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

struct Attempt {
  std::optional<Value> value;
  rapidjson::ParseResult result;
  bool tooDeep = false;
  std::size_t end = 0;  // where the value ended
};

constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag |
                            rapidjson::kParseNumbersAsStringsFlag;

// `wellFormed`: the whole text is known to be UTF-8, so the parser need not check its strings
// byte by byte (the dearest part of reading a large text). Checked or not, a text that is
// UTF-8 reads the same.
Attempt attempt(std::string_view original, std::string_view parsed, std::size_t maxDepth,
                bool wellFormed) {
  rapidjson::Reader reader;
  rapidjson::MemoryStream stream(parsed.data(), parsed.size());
  Input input(stream);
  Builder builder(original, &input, nullptr, maxDepth);
  Attempt out;
  out.result = wellFormed
                   ? reader.Parse<kFlags>(input, builder)
                   : reader.Parse<kFlags | rapidjson::kParseValidateEncodingFlag>(input, builder);
  out.tooDeep = builder.wasTooDeep();
  out.end = input.Tell();
  if (!out.result.IsError()) out.value = builder.result();
  return out;
}

// The string writer and the in-place reader of RapidJSON 1.1 scan 16 bytes at a time with
// RAPIDJSON_SSE2 and take a byte for a control character only when it is at most 0x19: the
// writer put U+001A to U+001F raw into a line, and the reader took them raw inside a string.
// So strings are written here, every control character escaped on every path, and a text with
// one of those bytes is read by the byte-wise reader, which refuses it.

// Whether `text` holds a byte from 0x1A to 0x1F (nowhere valid in JSON).
bool hasBytesTheBlockScanMisses(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(0x1A);
  const __m128i span = _mm_set1_epi8(0x05);
  for (; i + 16 <= n; i += 16) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // s - 0x1A, taken as unsigned, is at most 5 exactly for 0x1A..0x1F.
    const __m128i d = _mm_sub_epi8(s, low);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, span), d)) != 0) return true;
  }
#endif
  for (; i < n; ++i) {
    if (static_cast<unsigned>(p[i] - 0x1A) <= 5u) return true;
  }
  return false;
}

// What follows the backslash for each byte that needs escaping ('u': \u00XX), 0 for the rest;
// the same forms as RapidJSON's own table.
constexpr char escapeOf(unsigned char c) {
  switch (c) {
    case '\b':
      return 'b';
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\f':
      return 'f';
    case '\r':
      return 'r';
    case '"':
      return '"';
    case '\\':
      return '\\';
    default:
      return c < 0x20 ? 'u' : 0;
  }
}

// Appends the escape of `c`, a byte that needs one, to `buffer`.
void putEscape(rapidjson::StringBuffer& buffer, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char e = escapeOf(c);
  if (e == 'u') {
    const char form[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
    std::memcpy(buffer.Push(6), form, sizeof form);
  } else {
    char* out = buffer.Push(2);
    out[0] = '\\';
    out[1] = e;
  }
}

// Appends `text` (UTF-8) to `buffer` as a JSON string with its quotes.
void putString(rapidjson::StringBuffer& buffer, std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  buffer.Put('"');
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes are stored at once, then the store is cut back to the first byte that needs
  // an escape, if any.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  while (i + 16 <= n) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer.Push(16)), b);
    // Every control character: b <= 0x1F, unsigned, is min(b, 0x1F) == b.
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, quote), _mm_cmpeq_epi8(b, backslash)),
                     _mm_cmpeq_epi8(_mm_min_epu8(b, control), b));
    const int mask = _mm_movemask_epi8(stop);
    if (mask == 0) {
      i += 16;
      continue;
    }
    const auto plain = static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    buffer.Pop(16 - plain);
    putEscape(buffer, s[i + plain]);
    i += plain + 1;
  }
#endif
  for (; i < n; ++i) {
    if (escapeOf(s[i]) == 0) {
      buffer.Put(static_cast<char>(s[i]));
    } else {
      putEscape(buffer, s[i]);
    }
  }
  buffer.Put('"');
}

// A string value or key through the writer: the writer puts the separator before it and counts
// it, the text goes straight into the buffer. Ill-formed UTF-8 is written as U+FFFD, so the line
// stays UTF-8 whatever a string holds.
template <typename Writer>
bool writeString(Writer& w, rapidjson::StringBuffer& buffer, const std::string& s) {
  if (!w.RawValue("", 0, rapidjson::kStringType)) return false;
  if (Unicode::isValidUtf8(s)) {
    putString(buffer, s);
  } else {
    putString(buffer, Unicode::validUtf8(s));
  }
  return true;
}

// Whether `attemptInPlace` reads `text` exactly as `attempt` does: UTF-8 (nothing to check),
// no NUL byte (the in-place stream ends at the first), no byte-order mark or a part of one in
// front (the other stream skips it), and no byte its 16-byte scan lets through in a string.
bool inPlaceReadsAlike(std::string_view text, bool wellFormed) {
  return wellFormed && !text.empty() && static_cast<unsigned char>(text.front()) < 0x80 &&
         std::memchr(text.data(), '\0', text.size()) == nullptr &&
         !hasBytesTheBlockScanMisses(text);
}

// The same as `attempt` for a text where inPlaceReadsAlike holds, parsed in a copy that the
// parser changes as it goes: strings are decoded where they stand instead of gathered in its own
// buffer, and white space and plain string characters are scanned 16 bytes at a time, which
// takes a large text in well under half the time. Positions are those of the text.
Attempt attemptInPlace(std::string_view original, std::size_t maxDepth) {
  // Zeros after the end: the 16-byte reads end inside the copy.
  constexpr std::size_t kPadding = 16;
  std::string buffer;
  buffer.reserve(original.size() + kPadding);
  buffer.append(original);
  buffer.append(kPadding, '\0');
  rapidjson::Reader reader;
  rapidjson::InsituStringStream input(buffer.data());
  Builder builder(original, nullptr, buffer.data(), maxDepth);
  Attempt out;
  out.result = reader.Parse<kFlags | rapidjson::kParseInsituFlag>(input, builder);
  out.tooDeep = builder.wasTooDeep();
  out.end = input.Tell();
  if (!out.result.IsError()) out.value = builder.result();
  return out;
}

// Where a Verbatim text goes into a Line: between the buffer's bytes before `offset` and those
// from it on.
struct Cut {
  std::size_t offset;
  const std::string* text;
};

// Writes `v`; with `cuts`, Verbatim texts are not copied into `buffer` but recorded there.
template <typename Writer>
bool write(Writer& w, rapidjson::StringBuffer& buffer, const Value& v, std::vector<Cut>* cuts) {
  if (const std::string* number = v.numberText()) {
    return w.RawValue(number->data(), number->size(), rapidjson::kNumberType);
  }
  switch (v.type()) {
    case Value::Type::Null:
      return w.Null();
    case Value::Type::Bool:
      return w.Bool(v.asBool());
    case Value::Type::Int:
      return w.Int64(v.asInt());
    case Value::Type::UInt:
      return w.Uint64(v.asUInt());
    case Value::Type::Double:
      return w.Double(v.asDouble());
    case Value::Type::String:
      return writeString(w, buffer, v.asString());
    case Value::Type::Verbatim: {
      const std::string& text = v.asString();
      if (cuts != nullptr) {
        // The opening quote through the writer (which puts the separator before it), the
        // closing one straight into the buffer: the writer already counts the value as written.
        if (!w.RawValue("\"", 1, rapidjson::kStringType)) return false;
        cuts->push_back(Cut{buffer.GetSize(), &text});
        buffer.Put('"');
        return true;
      }
      std::string quoted;
      quoted.reserve(text.size() + 2);
      quoted.push_back('"');
      quoted.append(text);
      quoted.push_back('"');
      return w.RawValue(quoted.data(), quoted.size(), rapidjson::kStringType);
    }
    case Value::Type::Array:
      if (!w.StartArray()) return false;
      for (const auto& item : v.asArray()) {
        if (!write(w, buffer, item, cuts)) return false;
      }
      return w.EndArray();
    case Value::Type::Object:
      if (!w.StartObject()) return false;
      for (const auto& [key, item] : v.asObject()) {
        if (!writeString(w, buffer, key)) return false;
        if (!write(w, buffer, item, cuts)) return false;
      }
      return w.EndObject();
  }
  return false;
}

}  // namespace

std::optional<Value> parse(std::string_view text, ParseError* error, std::size_t maxDepth) {
  maxDepth = std::min(maxDepth, kMaxDepth);
  std::string copy;
  if (text.size() >= kNormaliseFirst) copy = normalised(text);
  // The copy differs only in ASCII characters, so it is UTF-8 when the text is.
  const bool wellFormed = Unicode::isValidUtf8(text);
  Attempt a =
      copy.empty() && inPlaceReadsAlike(text, wellFormed)
          ? attemptInPlace(text, maxDepth)
          : attempt(text, copy.empty() ? text : std::string_view(copy), maxDepth, wellFormed);
  if (a.result.IsError() && copy.empty() &&
      (a.result.Code() == rapidjson::kParseErrorNumberTooBig ||
       a.result.Code() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid)) {
    copy = normalised(text);
    a = attempt(text, copy, maxDepth, wellFormed);
  }
  if (a.result.IsError()) {
    if (error != nullptr) {
      error->offset = a.result.Offset();
      error->message = a.tooDeep ? "Nesting deeper than " + std::to_string(maxDepth) + " levels."
                                 : rapidjson::GetParseError_En(a.result.Code());
      error->trailing = false;
    }
    return std::nullopt;
  }
  // Only white space may follow the value.
  std::size_t i = a.end;
  while (i < text.size() && isWhiteSpace(text[i])) ++i;
  if (i < text.size()) {
    if (error != nullptr) {
      error->offset = i;
      error->message = "Unexpected text after the value.";
      error->trailing = true;
    }
    return std::nullopt;
  }
  return std::move(a.value);
}

std::optional<std::string> serialize(const Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  if (!write(writer, buffer, value, nullptr)) return std::nullopt;
  return std::string(buffer.GetString(), buffer.GetSize());
}

namespace {
// A line buffer larger than this after use is given back: only a rare reply (a huge tree or
// echoed request) grows it so far.
constexpr std::size_t kKeptLineBytes = 4u << 20;
}  // namespace

struct Line::Buffer {
  rapidjson::StringBuffer bytes;
  std::vector<Cut> cuts;
};

Line::Line() : buffer_(std::make_unique<Buffer>()) {}
Line::~Line() = default;

bool Line::assign(const Value& value) {
  pieces_.clear();
  buffer_->bytes.Clear();
  buffer_->cuts.clear();
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer_->bytes);
  if (!write(writer, buffer_->bytes, value, &buffer_->cuts)) {
    buffer_->bytes.Clear();
    buffer_->cuts.clear();
    return false;
  }
  buffer_->bytes.Put('\n');
  // Only now are the buffer's bytes where they stay.
  const std::string_view bytes(buffer_->bytes.GetString(), buffer_->bytes.GetSize());
  std::size_t from = 0;
  for (const Cut& cut : buffer_->cuts) {
    if (cut.offset > from) pieces_.push_back(bytes.substr(from, cut.offset - from));
    if (!cut.text->empty()) pieces_.emplace_back(*cut.text);
    from = cut.offset;
  }
  pieces_.push_back(bytes.substr(from));
  return true;
}

std::size_t Line::size() const {
  std::size_t total = 0;
  for (std::string_view piece : pieces_) total += piece.size();
  return total;
}

void Line::trim() {
  if (buffer_->bytes.GetSize() <= kKeptLineBytes) return;
  pieces_.clear();
  buffer_->cuts.clear();
  buffer_->bytes.Clear();
  buffer_->bytes.ShrinkToFit();
}

}  // namespace drivane::json
