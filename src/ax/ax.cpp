/*
 * Narrows raw accessibility answers to plain C++ types. The attribute readers share read(), which
 * turns a failed status into an absent value, and then ask that value for the kinds they accept.
 * actions() and settable() make their own platform calls and judge the answers themselves. No
 * state is kept here, so each call asks the platform again, and two reads of one element may see
 * different moments.
 */
#include "ax/ax.h"

#include "common/runtime.h"
#include "platform/ax_value.h"

namespace drivane::AX {
namespace {

using platform::Value;

// The shared first steps of the attribute readers: a value only on success with a value.
std::optional<Value> read(const platform::Element& element, const std::string& attribute) {
  platform::AXResult result = thePlatform().accessibility().copyAttributeValue(element, attribute);
  if (result.error != platform::kAXSuccess) return std::nullopt;
  // Success may still come without a value, so callers test the result too. The std::move matters
  // because a member of a local is not moved implicitly on return; without it a whole array could
  // be copied.
  return std::move(result.value);
}

// Points and sizes: the one geometry reader, differing only in the kind it accepts.
template <typename Kind>
std::optional<Kind> wrapped(const platform::Element& element, const std::string& attribute) {
  std::optional<Value> value = read(element, attribute);
  if (!value) return std::nullopt;
  // The found value is copied into the returned optional, so the result does not depend on the
  // local `value`.
  if (const auto* found = value->get<Kind>()) return *found;
  return std::nullopt;
}

}  // namespace

std::optional<platform::Element> element(const platform::Element& element,
                                         const std::string& attribute) {
  std::optional<Value> value = read(element, attribute);
  if (!value) return std::nullopt;
  if (const auto* found = value->get<platform::Element>()) return *found;
  return std::nullopt;
}

std::vector<platform::Element> elements(const platform::Element& element,
                                        const std::string& attribute) {
  std::vector<platform::Element> out;
  std::optional<Value> value = read(element, attribute);
  if (!value) return out;
  const auto* array = value->get<platform::ValueArray>();
  if (array == nullptr) return out;
  out.reserve(array->size());
  for (const Value& member : *array) {
    // An array of element, string, element gives two entries, so positions here need not match
    // those in the platform's array.
    if (const auto* e = member.get<platform::Element>()) out.push_back(*e);
  }
  return out;
}

std::string string(const platform::Element& element, const std::string& attribute) {
  std::optional<Value> value = read(element, attribute);
  if (!value) return {};
  if (const auto* text = value->get<std::string>()) return *text;
  // Reached only when the value is not a string; an empty string has already been returned as it
  // is.
  if (const auto* number = value->get<platform::Number>()) return number->stringValue();
  return {};
}

std::optional<bool> boolean(const platform::Element& element, const std::string& attribute) {
  std::optional<Value> value = read(element, attribute);
  if (!value) return std::nullopt;
  if (const auto* number = value->get<platform::Number>()) return number->boolValue();
  return std::nullopt;
}

std::optional<platform::Point> point(const platform::Element& element,
                                     const std::string& attribute) {
  return wrapped<platform::Point>(element, attribute);
}

std::optional<platform::Size> size(const platform::Element& element, const std::string& attribute) {
  return wrapped<platform::Size>(element, attribute);
}

std::vector<std::string> actions(const platform::Element& element) {
  platform::AXResult result = thePlatform().accessibility().copyActionNames(element);
  std::vector<std::string> out;
  if (!result.value) return out;
  const auto* array = result.value->get<platform::ValueArray>();
  if (array == nullptr) return out;
  out.reserve(array->size());
  for (const Value& member : *array) {
    const auto* name = member.get<std::string>();
    // One wrong member discards the names already collected: a string followed by a number gives
    // an empty list, not one name. elements() instead skips the odd member and keeps the rest.
    if (name == nullptr) return {};
    out.push_back(*name);
  }
  return out;
}

bool settable(const platform::Element& element, const std::string& attribute) {
  platform::AXFlagResult result =
      thePlatform().accessibility().isAttributeSettable(element, attribute);
  // The flag counts only after a success status, so whatever a failed query left in it is ignored.
  return result.error == platform::kAXSuccess && result.flag;
}

}  // namespace drivane::AX
