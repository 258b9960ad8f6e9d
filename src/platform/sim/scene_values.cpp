/*
 * Converts JSON from the scene into the typed values, attributes and failure tables that the model
 * stores. typed() is the centre: it calls itself for arrays and goes through dictionary() for
 * nested dictionaries, while attribute() adds the cases of an error or a missing value. These
 * report bad input through fail() with a JSON pointer, whereas plainAttribute() and plainRect()
 * return nullopt for what they do not cover and leave the decision to the caller. Elements and
 * windows are looked up in the model, so they must be there before a value that refers to them is
 * converted.
 */
#include "platform/sim/scene_builder.h"

#include <limits>

#include "platform/sim/json_patch.h"

namespace drivane::platform::sim {

// Typed values: JSON strings, booleans and numbers map to their platform kinds; one-key
// objects wrap the other kinds.
Value SceneBuilder::typed(const json::Value& v, const std::string& pointer) const {
  switch (v.type()) {
    case json::Value::Type::String:
    case json::Value::Type::Verbatim:
      return Value(v.asString());
    case json::Value::Type::Bool:
      return Value(Number::boolean(v.asBool()));
    case json::Value::Type::Int:
      return Value(Number::integer(v.asInt()));
    case json::Value::Type::UInt:
      // Unsigned numbers become reals here and in plainAttribute(), so both routes give the same
      // kind for the same JSON.
      return Value(Number::real(v.asDouble()));
    case json::Value::Type::Double:
      return Value(Number::real(v.asDouble()));
    case json::Value::Type::Array: {
      ValueArray out;
      for (std::size_t i = 0; i < v.asArray().size(); ++i) {
        out.push_back(typed(v.asArray()[i], childPointer(pointer, i)));
      }
      return Value(std::move(out));
    }
    case json::Value::Type::Null:
      // Nothing returns after this call, so the case relies on fail() not coming back.
      fail(pointer, "null is not a value here");
    case json::Value::Type::Object:
      break;
  }
  const auto& object = v.asObject();
  // The single key names the kind, as in {"point": [10, 20]}. The check also guarantees that
  // front() below has something to return.
  if (object.size() != 1) {
    fail(pointer,
         "a typed value object has exactly one key (point, size, rect, range, "
         "element, window, app, opaque, axError, real, dictionary)");
  }
  const auto& [kind, inner] = object.front();
  std::string at = childPointer(pointer, kind);
  if (kind == "point") return Value(point(inner, at));
  if (kind == "size") {
    auto n = numbers(inner, at, 2, "[width, height]");
    return Value(Size{n[0], n[1]});
  }
  if (kind == "rect") {
    auto n = numbers(inner, at, 4, "[x, y, width, height]");
    return Value(Rect{{n[0], n[1]}, {n[2], n[3]}});
  }
  if (kind == "range") {
    if (!inner.isArray() || inner.asArray().size() != 2) fail(at, "expected [location, length]");
    // Range members are read as 64-bit integers, and negative ones are accepted. The index is
    // spelled std::size_t{0} because a bare 0 could also convert to a null pointer and match a
    // string key; the 1 below cannot.
    std::int64_t location =
        integer(inner.asArray()[0], childPointer(at, std::size_t{0}),
                std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    std::int64_t length =
        integer(inner.asArray()[1], childPointer(at, 1), std::numeric_limits<std::int64_t>::min(),
                std::numeric_limits<std::int64_t>::max());
    return Value(Range{location, length});
  }
  if (kind == "element") {
    const std::string& name = string(inner, at);
    Node* node = model_->named(name);
    if (node == nullptr) fail(at, "no element with id \"" + name + "\"");
    // An Element needs the shared pointer held in the model's node table, not the raw pointer that
    // named() returns.
    return Value(Element(model_->nodes.at(node->c.name)));
  }
  if (kind == "window") {
    auto id = integer(inner, at, 1, std::numeric_limits<std::uint32_t>::max());
    Window* window = model_->window(static_cast<std::uint32_t>(id));
    // A window may exist in the model without an accessibility node, and then there is no element
    // to refer to.
    if (window == nullptr || !window->node) fail(at, "no application window " + std::to_string(id));
    return Value(Element(window->node));
  }
  if (kind == "app") {
    // Any 32-bit pid is accepted, even one that no application has. That is only found out when
    // the element is used, in resolve().
    auto pid = integer(inner, at, std::numeric_limits<std::int32_t>::min(),
                       std::numeric_limits<std::int32_t>::max());
    return Value(Element(std::make_shared<AppRef>(static_cast<std::int32_t>(pid))));
  }
  if (kind == "opaque") return Value(OpaqueValue{string(inner, at)});
  // An error code carried as a value, the form in which copyMultipleAttributeValues() reports a
  // single failed attribute.
  if (kind == "axError") {
    return Value(AXErrorValue{
        static_cast<std::int32_t>(integer(inner, at, std::numeric_limits<std::int32_t>::min(),
                                          std::numeric_limits<std::int32_t>::max()))});
  }
  // Forces the real kind: a plain 3 becomes an integer number, {"real": 3} a floating-point one.
  if (kind == "real") return Value(Number::real(number(inner, at)));
  if (kind == "dictionary") return Value(dictionary(inner, at));
  fail(at, "unknown typed value \"" + kind + "\"");
}

// Each member goes through typed() with its own pointer, so an error deep inside nested
// dictionaries still names the exact place.
Dictionary SceneBuilder::dictionary(const json::Value& v, const std::string& pointer) const {
  object(v, pointer);
  Dictionary out;
  for (const auto& [key, item] : v.asObject()) out[key] = typed(item, childPointer(pointer, key));
  return out;
}

// An attribute as the scene gives it: null fails with "no value", {"none": true} succeeds
// without a value, anything else is a typed value.
StoredAttribute SceneBuilder::attribute(const std::string& name, const json::Value& v,
                                        const std::string& pointer) const {
  // Starts out as success without a value, which is already the answer for {"none": true}; the
  // other branches change only the error or only the value.
  StoredAttribute out{name, std::nullopt, kAXSuccess};
  if (v.isNull()) {
    out.error = kAXErrorNoValue;
  } else if (v.isObject() && v.asObject().size() == 1 && v.asObject().front().first == "none") {
    // {"none": false} is refused instead of being taken for a typed value of an unknown kind.
    if (!v.asObject().front().second.isBool() || !v.asObject().front().second.asBool()) {
      fail(childPointer(pointer, "none"), "expected true");
    }
  } else {
    out.value = typed(v, pointer);
  }
  return out;
}

// Maps strings, booleans and numbers just as typed() does, but needs neither the model nor a
// pointer. Null, arrays and objects give nullopt, since they need the fuller treatment of
// attribute().
std::optional<StoredAttribute> SceneBuilder::plainAttribute(const std::string& name,
                                                            const json::Value& v) {
  switch (v.type()) {
    case json::Value::Type::String:
    case json::Value::Type::Verbatim:
      return StoredAttribute{name, Value(v.asString()), kAXSuccess};
    case json::Value::Type::Bool:
      return StoredAttribute{name, Value(Number::boolean(v.asBool())), kAXSuccess};
    case json::Value::Type::Int:
      return StoredAttribute{name, Value(Number::integer(v.asInt())), kAXSuccess};
    case json::Value::Type::UInt:
    case json::Value::Type::Double:
      return StoredAttribute{name, Value(Number::real(v.asDouble())), kAXSuccess};
    default:
      return std::nullopt;
  }
}

// Recognises four numbers as a rectangle without failing on anything else. The origin may be
// negative and the size may be zero, so [-5, 0, 10, 0] is accepted, but a negative width or height
// gives nullopt.
std::optional<Rect> SceneBuilder::plainRect(const json::Value& v) {
  if (!v.isArray() || v.asArray().size() != 4) return std::nullopt;
  double n[4];
  for (std::size_t i = 0; i < 4; ++i) {
    if (!v.asArray()[i].isNumber()) return std::nullopt;
    n[i] = v.asArray()[i].asDouble();
  }
  if (n[2] < 0 || n[3] < 0) return std::nullopt;
  return Rect{{n[0], n[1]}, {n[2], n[3]}};
}

// Reads a table from names to error codes. The upper bound of -1 keeps zero out, because failure()
// uses zero, kAXSuccess, to say that no failure is set for a name.
Failures SceneBuilder::failures(const json::Value& v, const std::string& pointer) const {
  object(v, pointer);
  Failures out;
  for (const auto& [key, code] : v.asObject()) {
    out.emplace_back(
        key, static_cast<std::int32_t>(integer(code, childPointer(pointer, key),
                                               std::numeric_limits<std::int32_t>::min(), -1)));
  }
  return out;
}

}  // namespace drivane::platform::sim
