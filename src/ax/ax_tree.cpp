#include "ax/ax_tree.h"

#include <cmath>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ax/ax.h"
#include "ax/roles.h"
#include "common/runtime.h"
#include "common/unicode.h"
#include "platform/ax_names.h"
#include "platform/ax_value.h"

namespace drivane::AXTree {
namespace {

using platform::Value;

// Positions in the batch.
enum : std::size_t {
  kRole,
  kSubrole,
  kTitle,
  kDescription,
  kValue,
  kPlaceholder,
  kFocused,
  kEnabled,
  kSelected,
  kExpanded,
  kPosition,
  kSize,
  kBatchSize
};

// Built once, in the form the platform takes, so no element pays for a conversion.
const std::vector<std::string>& batch() {
  static const std::vector<std::string> names = {
      platform::kAXRoleAttribute,     platform::kAXSubroleAttribute,
      platform::kAXTitleAttribute,    platform::kAXDescriptionAttribute,
      platform::kAXValueAttribute,    platform::kAXPlaceholderValueAttribute,
      platform::kAXFocusedAttribute,  platform::kAXEnabledAttribute,
      platform::kAXSelectedAttribute, platform::kAXExpandedAttribute,
      platform::kAXPositionAttribute, platform::kAXSizeAttribute};
  return names;
}

// Actions that do not make an element worth an agent's attention on their own.
const std::unordered_set<std::string>& passiveActions() {
  static const std::unordered_set<std::string> names = {platform::kAXShowMenuAction,
                                                        platform::kAXScrollToVisibleAction};
  return names;
}

constexpr int kDeepestParent = 39;  // elements of depth 40 are visited, their children not
constexpr std::size_t kClipLength = 200;

// A string without white space at its ends, or a plain number's text; "" for anything else.
std::string text(const Value& value) {
  if (const auto* s = value.get<std::string>()) return Unicode::trim(*s);
  if (const auto* n = value.get<platform::Number>()) {
    if (!n->isBoolean) return n->stringValue();
  }
  return {};
}

// A boolean's truth; absent for anything else, integers included.
std::optional<bool> flag(const Value& value) {
  if (const auto* n = value.get<platform::Number>()) {
    if (n->isBoolean) return n->boolValue();
  }
  return std::nullopt;
}

bool actionable(const platform::Element& element) {
  const auto& passive = passiveActions();
  for (const std::string& action : AX::actions(element)) {
    if (!passive.contains(action)) return true;
  }
  return false;
}

// Scaled and rounded half away from zero; none when not finite or outside 64-bit integers.
std::optional<std::int64_t> pixels(double points, double scale) {
  double rounded = std::round(points * scale);
  if (!std::isfinite(rounded)) return std::nullopt;
  if (rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(rounded);
}

std::optional<json::Array> frameOf(const Value& position, const Value& size, double ox, double oy,
                                   double scale) {
  const auto* p = position.get<platform::Point>();
  const auto* s = size.get<platform::Size>();
  if (p == nullptr || s == nullptr) return std::nullopt;
  if (!(s->width > 0) || !(s->height > 0)) return std::nullopt;
  auto x = pixels(p->x - ox, scale);
  auto y = pixels(p->y - oy, scale);
  auto w = pixels(s->width, scale);
  auto h = pixels(s->height, scale);
  if (!x || !y || !w || !h) return std::nullopt;
  return json::Array{*x, *y, *w, *h};
}

struct Pending {
  platform::Element element;
  int depth;
};

void pushChildren(std::vector<Pending>& stack, const platform::Element& parent, int depth) {
  std::vector<platform::Element> children = AX::elements(parent, platform::kAXChildrenAttribute);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    stack.push_back({std::move(*it), depth});
  }
}

}  // namespace

AXTreeResult walk(const AXWin& window, double scale, std::int64_t maxNodes) {
  AXTreeResult result;
  const double ox = window.frame.origin.x;
  const double oy = window.frame.origin.y;
  const std::vector<std::string>& names = batch();
  platform::Accessibility& ax = thePlatform().accessibility();

  std::vector<Pending> stack;
  pushChildren(stack, window.element, 0);

  while (!stack.empty()) {
    Pending current = std::move(stack.back());
    stack.pop_back();
    // Tested before anything of this element is read: once the cap is reached nothing more
    // is asked of the application.
    if (static_cast<std::int64_t>(result.nodes.size()) >= maxNodes) break;

    platform::AXResult read = ax.copyMultipleAttributeValues(current.element, names);
    const platform::ValueArray* v = nullptr;
    if (read.error == platform::kAXSuccess && read.value) {
      v = read.value->get<platform::ValueArray>();
      if (v != nullptr && v->size() != kBatchSize) v = nullptr;
    }

    if (v != nullptr) {
      const std::string subrole = text((*v)[kSubrole]);
      const bool secure = subrole == platform::kAXSecureTextFieldSubrole;
      std::string role = Roles::normalise(text((*v)[kRole]), subrole);

      std::string name = text((*v)[kTitle]);
      if (name.empty()) name = text((*v)[kDescription]);
      if (name.empty()) name = text((*v)[kPlaceholder]);
      std::string value = secure ? std::string() : text((*v)[kValue]);

      // Read for every element whose batch came, whatever else decides.
      const bool acts = actionable(current.element);

      if (!name.empty() || !value.empty() || acts || Roles::isTextInput(role)) {
        std::string ref = "e" + std::to_string(result.nodes.size() + 1);

        json::Array states;
        if (flag((*v)[kFocused]) == true) states.emplace_back("focused");
        if (flag((*v)[kEnabled]) == false) states.emplace_back("disabled");
        if (flag((*v)[kSelected]) == true) states.emplace_back("selected");
        if (flag((*v)[kExpanded]) == true) states.emplace_back("expanded");
        if (role == "checkbox" || role == "radio" || role == "switch") {
          const auto* n = (*v)[kValue].get<platform::Number>();
          if (n != nullptr && n->integerValue() == 1) states.emplace_back("checked");
        }
        if (secure) states.emplace_back("secure");

        json::Object node;
        node.reserve(6);
        node.emplace_back("ref", ref);
        node.emplace_back("role", std::move(role));
        node.emplace_back("name", Unicode::clipGraphemes(name, kClipLength));
        node.emplace_back("states", std::move(states));
        if (!value.empty()) node.emplace_back("value", Unicode::clipGraphemes(value, kClipLength));
        if (auto frame = frameOf((*v)[kPosition], (*v)[kSize], ox, oy, scale)) {
          node.emplace_back("frame", std::move(*frame));
        }
        result.nodes.emplace_back(std::move(node));
        result.refs.emplace(std::move(ref), current.element);
      }
    }

    // An element whose batch could not be read still has its children walked.
    if (current.depth <= kDeepestParent) pushChildren(stack, current.element, current.depth + 1);
  }
  return result;
}

}  // namespace drivane::AXTree
