/*
 * Carries out presses, steps, text edits and clicks by reading a node's stored attributes, working
 * out the new value and handing it to the desktop, which also writes it back to the scene. A click
 * walks the window stack, looks for the deepest element under the point, and ends in a focus, a
 * press or nothing. A press may finish with a scene patch that replaces the model, so the patch
 * comes last and nothing taken from the model is used after it. Text positions are counted in
 * UTF-16 units.
 */
#include "platform/sim/element_effects.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/unicode.h"
#include "platform/ax_names.h"
#include "platform/platform_factory.h"

namespace drivane::platform::sim {
namespace {

// Children may list an element again (a "ref"), so a hit test could loop without a bound.
constexpr int kDeepestHit = 64;

// Null means the attribute is not stored at all, which differs from an attribute stored without a
// value. The pointer aims into the node's own list.
const StoredAttribute* stored(const Node& node, const std::string& name) {
  for (const auto& attribute : node.c.attributes) {
    if (attribute.name == name) return &attribute;
  }
  return nullptr;
}

// The value after a toggle, keeping the kind: booleans stay booleans, numbers numbers.
Value toggled(const std::optional<Value>& current) {
  if (current && current->is<Number>()) {
    const Number& n = *current->get<Number>();
    if (n.isBoolean) return Value(Number::boolean(!n.boolValue()));
    // Whatever is not exactly 1 turns into 1, so 0 and 2 both become 1 and only 1 becomes 0.
    double next = n.value == 1 ? 0 : 1;
    return Value(n.isInteger ? Number::integer(static_cast<std::int64_t>(next))
                             : Number::real(next));
  }
  // A missing or non-numeric value counts as off, so the first toggle gives 1.
  return Value(Number::integer(1));
}

// A stored real stays real; otherwise the result is rounded to the nearest integer, so 2.6 is
// stored as 3.
Value withNumber(const std::optional<Value>& current, double next) {
  if (current && current->is<Number>() && !current->get<Number>()->isInteger) {
    return Value(Number::real(next));
  }
  return Value(Number::integer(static_cast<std::int64_t>(std::llround(next))));
}

double numberAttribute(const Node& node, const char* name, double fallback) {
  const StoredAttribute* attribute = stored(node, name);
  if (attribute == nullptr || !attribute->value || !attribute->value->is<Number>()) return fallback;
  return attribute->value->get<Number>()->value;
}

bool flagAttribute(const Node& node, const char* name, bool fallback) {
  const StoredAttribute* attribute = stored(node, name);
  if (attribute == nullptr || !attribute->value || !attribute->value->is<Number>()) return fallback;
  return attribute->value->get<Number>()->boolValue();
}

// The text of the value in UTF-16 units ("" for a value that is not text).
std::u16string textOf(const Node& node) {
  std::optional<Value> value = currentValue(node);
  const std::string* text = value ? value->get<std::string>() : nullptr;
  return text != nullptr ? Unicode::toUtf16(*text) : std::u16string();
}

// The selection as [start, end) within `length` units, if the element has one.
std::optional<std::pair<std::size_t, std::size_t>> selection(const Node& node, std::size_t length) {
  const StoredAttribute* attribute = stored(node, kAXSelectedTextRangeAttribute);
  const Range* range =
      attribute != nullptr && attribute->value ? attribute->value->get<Range>() : nullptr;
  if (range == nullptr) return std::nullopt;
  // Both ends are forced into the text, since the stored range may not fit it: location 3 and
  // length 10 in 5 units give [3, 5), and location -2 with length 4 gives [0, 2).
  auto start = static_cast<std::size_t>(
      std::clamp<std::int64_t>(range->location, 0, static_cast<std::int64_t>(length)));
  auto end = static_cast<std::size_t>(std::clamp<std::int64_t>(
      range->location + std::max<std::int64_t>(range->length, 0), static_cast<std::int64_t>(start),
      static_cast<std::int64_t>(length)));
  return std::pair(start, end);
}

// A selection is written only where one existed, so an element without one goes on having its text
// appended. It collapses to an empty range at `caret`.
void storeText(Desktop& desktop, Node& node, const std::u16string& text, bool hasSelection,
               std::size_t caret) {
  desktop.storeAttribute(node, kAXValueAttribute, Value(Unicode::fromUtf16(text)));
  if (hasSelection) {
    desktop.storeAttribute(node, kAXSelectedTextRangeAttribute,
                           Value(Range{static_cast<std::int64_t>(caret), 0}));
  }
}

// The right and bottom edges lie outside, so a point on the border of two touching frames belongs
// to just one of them.
bool contains(const Rect& rect, Point point) {
  return rect.minX() <= point.x && point.x < rect.maxX() && rect.minY() <= point.y &&
         point.y < rect.maxY();
}

// The deepest element under `local` (window coordinates); later siblings lie on top.
Node* hit(Node& parent, Point local, int depth) {
  if (depth > kDeepestHit) return nullptr;
  for (auto it = parent.c.children.rbegin(); it != parent.c.children.rend(); ++it) {
    Node* child = it->get();
    if (child == nullptr || !child->alive || child->c.dead) continue;
    // Children are searched before the child's own frame is checked, so an element that sticks out
    // of its parent, or whose parent has no frame, is still found.
    if (Node* deeper = hit(*child, local, depth + 1)) return deeper;
    if (child->c.frame && contains(*child->c.frame, local)) return child;
  }
  return nullptr;
}

bool offersPress(const Node& node) {
  return offersAction(node, kAXPressAction);
}

}  // namespace

bool isTextRole(const std::string& role) {
  return role == kAXTextFieldRole || role == kAXTextAreaRole || role == kAXComboBoxRole ||
         role == kAXSearchFieldRole;
}

std::optional<Value> currentValue(const Node& node) {
  const StoredAttribute* attribute = stored(node, kAXValueAttribute);
  return attribute != nullptr ? attribute->value : std::nullopt;
}

// The role's own effect comes first and the onPress patch second, because the patch replaces the
// model that `node` and `role` belong to. True is returned even when the patch fails, so a caller
// has to drop its references either way.
bool press(Desktop& desktop, Node& node) {
  const std::string& role = node.c.role;
  if (role == kAXCheckBoxRole) {
    desktop.storeAttribute(node, kAXValueAttribute, toggled(currentValue(node)));
  } else if (role == kAXRadioButtonRole) {
    if (node.c.parent != nullptr) {
      for (const auto& sibling : node.c.parent->c.children) {
        if (sibling && sibling.get() != &node && sibling->c.role == kAXRadioButtonRole) {
          auto value = currentValue(*sibling);
          // Only siblings that are on get written, and each keeps its kind: true becomes false, 1
          // becomes 0.
          if (value && value->is<Number>() && value->get<Number>()->value != 0) {
            desktop.storeAttribute(*sibling, kAXValueAttribute,
                                   value->get<Number>()->isBoolean ? Value(Number::boolean(false))
                                                                   : Value(Number::integer(0)));
          }
        }
      }
    }
    auto value = currentValue(node);
    desktop.storeAttribute(node, kAXValueAttribute,
                           value && value->is<Number>() && value->get<Number>()->isBoolean
                               ? Value(Number::boolean(true))
                               : Value(Number::integer(1)));
  } else if (role == kAXDisclosureTriangleRole) {
    bool now = flagAttribute(node, kAXExpandedAttribute, false);
    desktop.storeAttribute(node, kAXExpandedAttribute, Value(Number::boolean(!now)));
    // The value is flipped along with the expanded state, but only if the triangle has one; none
    // is added.
    if (currentValue(node)) {
      desktop.storeAttribute(node, kAXValueAttribute, toggled(currentValue(node)));
    }
  }
  if (!node.c.extra().onPress) return false;
  // Copied first: the rebuild replaces the node's contents.
  const json::Value change = *node.c.extra().onPress;
  const std::string name = node.c.name;
  json::Object fields;
  fields.emplace_back("source", "onPress");
  fields.emplace_back("element", name);
  try {
    // The fields are moved out only after the patch succeeded, so the handler below still has them
    // to add the message to.
    desktop.applyPatchLocked(change, "onPress of " + name);
    desktop.log("patch", std::move(fields));
  } catch (const SceneError& error) {
    fields.emplace_back("message", error.what());
    desktop.log("error", std::move(fields));
  }
  return true;
}

void step(Desktop& desktop, Node& node, double direction) {
  double min = numberAttribute(node, kAXMinValueAttribute, 0);
  double max = numberAttribute(node, kAXMaxValueAttribute, 100);
  double value = numberAttribute(node, kAXValueAttribute, min);
  double size = (max - min) / 10;
  // An empty or reversed range gives no usable tenth, so the step is 1; the comparison is written
  // so that NaN also ends up here.
  if (!(size > 0)) size = 1;
  // With 0 to 100 and value 95, a step up gives 105 and is held at 100. The bounds are ordered
  // first, since std::clamp needs the lower one first.
  double next = std::clamp(value + direction * size, std::min(min, max), std::max(min, max));
  desktop.storeAttribute(node, kAXValueAttribute, withNumber(currentValue(node), next));
}

void insertText(Desktop& desktop, Node& node, std::u16string_view text) {
  std::u16string value = textOf(node);
  auto selected = selection(node, value.size());
  // No selection means an empty one at the end, which makes the replace below an append.
  auto [start, end] = selected.value_or(std::pair(value.size(), value.size()));
  value.replace(start, end - start, text);
  // "hello" with [1, 3) selected and "XY" inserted gives "hXYlo" and the caret at 3.
  storeText(desktop, node, value, selected.has_value(), start + text.size());
}

void deleteBackward(Desktop& desktop, Node& node) {
  std::u16string value = textOf(node);
  auto selected = selection(node, value.size());
  auto [start, end] = selected.value_or(std::pair(value.size(), value.size()));
  // Only an empty selection reaches back for a character; with the caret at 0 nothing is removed.
  if (start == end && start > 0) {
    // One character back: both halves of a surrogate pair.
    --start;
    if (start > 0 && value[start] >= 0xdc00 && value[start] <= 0xdfff &&
        value[start - 1] >= 0xd800 && value[start - 1] <= 0xdbff) {
      --start;
    }
  }
  value.erase(start, end - start);
  storeText(desktop, node, value, selected.has_value(), start);
}

void clickAt(Desktop& desktop, Point point) {
  Model& model = desktop.model();
  json::Object fields;
  fields.emplace_back("location", json::Array{point.x, point.y});
  // The first window that accepts the point ends the search, so the stack has to run from front to
  // back.
  for (std::uint32_t id : model.stack) {
    Window* window = model.window(id);
    if (window == nullptr) {
      // A window of no application (the menu bar, an overlay) takes the click: nothing happens.
      for (const OtherWindow& other : model.otherWindows) {
        if (other.info.number != id || !other.onScreen || !other.info.bounds) continue;
        if (clickThrough(other.info.alpha)) continue;
        if (!contains(*other.info.bounds, point)) continue;
        fields.emplace_back("window", static_cast<long long>(id));
        fields.emplace_back("effect", "none");
        desktop.log("click", std::move(fields));
        return;
      }
      continue;
    }
    if (window->minimized || !window->onScreen || !contains(window->frame, point)) continue;
    if (clickThrough(window->alpha)) continue;
    App* app = window->app;
    if (app == nullptr || app->info.terminated) continue;

    Node* target =
        window->node
            ? hit(*window->node,
                  Point{point.x - window->frame.origin.x, point.y - window->frame.origin.y}, 0)
            : nullptr;
    desktop.activate(*app);
    desktop.raise(*window);
    const char* effect = "none";
    if (target != nullptr && isTextRole(target->c.role)) {
      desktop.focus(*app, target);
      effect = "focus";
    } else if (target != nullptr && offersPress(*target) &&
               flagAttribute(*target, kAXEnabledAttribute, true)) {
      effect = "press";
    }
    fields.emplace_back("pid", static_cast<long long>(app->info.pid));
    fields.emplace_back("window", static_cast<long long>(id));
    fields.emplace_back("element", target != nullptr ? json::Value(target->c.name) : json::Value());
    fields.emplace_back("effect", effect);
    // Logged before the press, so the click entry stands ahead of the patch entry the press may
    // add, and while `target` is still valid.
    desktop.log("click", std::move(fields));
    if (target != nullptr && std::string_view(effect) == "press") press(desktop, *target);
    return;
  }
  fields.emplace_back("effect", "none");
  desktop.log("click", std::move(fields));
}

}  // namespace drivane::platform::sim
