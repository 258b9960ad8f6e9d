#include "common/json.h"

#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <limits>

namespace drivane::json {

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
      return static_cast<double>(std::get<std::int64_t>(data_));
    case Type::UInt:
      return static_cast<double>(std::get<std::uint64_t>(data_));
    case Type::Double:
      return std::get<double>(data_);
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
  if (a.isNumber() && b.isNumber() && a.type() != b.type()) {
    return a.asDouble() == b.asDouble();
  }
  if (a.isString() && b.isString()) return a.asString() == b.asString();
  return a.data_ == b.data_;
}

namespace {

// SAX handler that builds a Value tree with an explicit stack. Nesting is limited so that no
// input can make the recursive parts of the program (destroying or writing a value) run out of
// stack; a deeper text is refused like any other invalid JSON.
class Builder {
 public:
  static constexpr std::size_t kMaxDepth = 512;

  bool Null() { return put(Value()); }
  bool Bool(bool b) { return put(Value(b)); }
  bool Int(int i) { return put(Value(i)); }
  bool Uint(unsigned u) { return put(Value(u)); }
  bool Int64(std::int64_t i) { return put(Value(static_cast<long long>(i))); }
  bool Uint64(std::uint64_t u) { return put(Value(static_cast<unsigned long long>(u))); }
  bool Double(double d) { return put(Value(d)); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  bool String(const char* s, rapidjson::SizeType n, bool) { return put(Value(std::string(s, n))); }
  bool StartObject() {
    if (stack_.size() >= kMaxDepth) return false;
    stack_.push_back(Frame{Value(Object{}), {}});
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    stack_.back().key.assign(s, n);
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() {
    if (stack_.size() >= kMaxDepth) return false;
    stack_.push_back(Frame{Value(Array{}), {}});
    return true;
  }
  bool EndArray(rapidjson::SizeType) { return close(); }

  std::optional<Value> result() { return std::move(root_); }

 private:
  struct Frame {
    Value value;
    std::string key;
  };

  bool put(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Frame& top = stack_.back();
    if (top.value.isArray()) {
      top.value.asArray().push_back(std::move(v));
    } else {
      top.value.asObject().emplace_back(std::move(top.key), std::move(v));
      top.key.clear();
    }
    return true;
  }
  bool close() {
    Value v = std::move(stack_.back().value);
    stack_.pop_back();
    return put(std::move(v));
  }

  std::vector<Frame> stack_;
  std::optional<Value> root_;
};

template <typename Writer>
bool write(Writer& w, rapidjson::StringBuffer& buffer, const Value& v) {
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
      return w.String(v.asString().data(), static_cast<rapidjson::SizeType>(v.asString().size()));
    case Value::Type::Verbatim: {
      const std::string& text = v.asString();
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
        if (!write(w, buffer, item)) return false;
      }
      return w.EndArray();
    case Value::Type::Object:
      if (!w.StartObject()) return false;
      for (const auto& [key, item] : v.asObject()) {
        if (!w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()))) return false;
        if (!write(w, buffer, item)) return false;
      }
      return w.EndObject();
  }
  return false;
}

}  // namespace

std::optional<Value> parse(std::string_view text) {
  Builder builder;
  rapidjson::Reader reader;
  rapidjson::MemoryStream stream(text.data(), text.size());
  constexpr unsigned kFlags =
      rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
      rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseFullPrecisionFlag;
  rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(stream);
  if (reader.Parse<kFlags>(input, builder).IsError()) return std::nullopt;
  // Only white space may follow the value.
  for (std::size_t i = input.Tell(); i < text.size(); ++i) {
    char c = text[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return std::nullopt;
  }
  return builder.result();
}

std::optional<std::string> serialize(const Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  if (!write(writer, buffer, value)) return std::nullopt;
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace drivane::json
