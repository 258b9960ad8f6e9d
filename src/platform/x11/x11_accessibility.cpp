/*
 * Answers accessibility requests from two sources: the forwarded AT-SPI implementation and the X
 * window list. A PlainWindowElement is answered from the window list alone, while any other
 * element goes to the forwarded implementation first. There kAXErrorInvalidUIElement is the cue to
 * check whether the element is an application that the bus does not know but that has windows, and
 * to answer for it. Successful single reads are adjusted on the way back, so that windows sharing
 * a number appear as one window with the pop-ups' contents inside it. Settings and actions run
 * between the repaint watch's beforeAction and afterAction, with the element's frame read before
 * the change is made.
 */
#include "platform/x11/x11_accessibility.h"

#include <algorithm>
#include <memory>

#include "platform/atspi/atspi_accessibility.h"
#include "platform/ax_names.h"

namespace drivane::platform::x11 {
namespace {

AXResult success(Value value) {
  return {kAXSuccess, std::move(value)};
}
AXResult failure(std::int32_t code) {
  return {code, std::nullopt};
}

// Makes a new object on every call, so two reads of the same window give different pointers;
// sameElement is what makes them compare as one element.
Element plainElement(std::int32_t pid, Window window) {
  return Element(std::make_shared<PlainWindowElement>(pid, window));
}

}  // namespace

// The window alone decides, and the pid is left out. The cast gives null for an element of another
// kind, so a plain window never equals an AT-SPI element.
bool PlainWindowElement::sameElement(const ElementData& other) const {
  const auto* that = dynamic_cast<const PlainWindowElement*>(&other);
  return that != nullptr && that->window_ == window_;
}

// Callers also use the result as a test for "is an application": a plain window, an ordinary
// AT-SPI element and an application each pass through here, and just the last gives a value.
std::optional<std::int32_t> X11Accessibility::applicationPid(const Element& element) {
  const auto* data = element.as<atspi::AtspiElement>();
  if (data == nullptr || !data->isApplication()) return std::nullopt;
  return data->pid();
}

// The role is read through the base class by name. The override of copyAttributeValue calls this
// method when a read fails with kAXErrorInvalidUIElement, so a virtual call here would recurse
// without end for exactly the applications this is meant for.
std::optional<std::vector<XTopLevel>> X11Accessibility::plainWindows(const Element& application) {
  std::optional<std::int32_t> pid = applicationPid(application);
  if (!pid) return std::nullopt;
  // An application that the bus knows answers its role; one it does not fails every read.
  AXResult role = ForwardingAccessibility::copyAttributeValue(application, kAXRoleAttribute);
  // Success and every other error leave the application to the bus, so a passing failure such as a
  // timeout does not swap its tree for the plain one.
  if (role.error != kAXErrorInvalidUIElement) return std::nullopt;
  std::vector<XTopLevel> windows = windows_.clientsOf(*pid);
  // No windows becomes no value, so callers keep the bus's own error, and a list that is returned
  // has at least one window.
  if (windows.empty()) return std::nullopt;
  return windows;
}

AXResult X11Accessibility::plainApplicationAttribute(std::int32_t pid,
                                                     const std::vector<XTopLevel>& windows,
                                                     const std::string& attribute) {
  if (attribute == kAXRoleAttribute) return success(std::string(kAXApplicationRole));
  const Window active = windows_.activeWindow();
  // Compared by process, not by window: any active window of the pid makes the application
  // frontmost. With no active window the answer is false, not an error.
  if (attribute == kAXFrontmostAttribute) {
    return success(Number::boolean(active != 0 && windows_.pidOf(active) == pid));
  }
  // Both attributes give the same list, in the order of the window list, since windows are the
  // only children known for such an application.
  if (attribute == kAXWindowsAttribute || attribute == kAXChildrenAttribute) {
    ValueArray list;
    for (const XTopLevel& window : windows) list.emplace_back(plainElement(pid, window.client));
    return success(std::move(list));
  }
  if (attribute == kAXFocusedWindowAttribute) {
    // The active window counts only if it is among the windows listed, so the answer is always an
    // element that the windows attribute also gives.
    for (const XTopLevel& window : windows) {
      if (window.client == active) return success(plainElement(pid, window.client));
    }
    return failure(kAXErrorNoValue);
  }
  // Nothing inside the windows is known.
  if (attribute == kAXFocusedUIElementAttribute) return failure(kAXErrorNoValue);
  // Unsupported says that the attribute is not offered at all; the kAXErrorNoValue above says that
  // it is offered but has nothing to show now.
  return failure(kAXErrorAttributeUnsupported);
}

AXResult X11Accessibility::plainWindowAttribute(const PlainWindowElement& window,
                                                const std::string& attribute) {
  // Looked up before the attribute is examined, so a closed window answers
  // kAXErrorInvalidUIElement whatever is asked. copyMultipleAttributeValues relies on that to fail
  // the whole request.
  std::optional<XTopLevel> top = windows_.describe(window.window());
  if (!top) return failure(kAXErrorInvalidUIElement);
  if (attribute == kAXRoleAttribute) return success(std::string(kAXWindowRole));
  if (attribute == kAXSubroleAttribute) return success(std::string(kAXStandardWindowSubrole));
  if (attribute == kAXTitleAttribute) return success(top->title);
  if (attribute == kAXPositionAttribute) return success(top->bounds.origin);
  if (attribute == kAXSizeAttribute) return success(top->bounds.size);
  if (attribute == kAXMinimizedAttribute) return success(Number::boolean(top->minimized));
  if (attribute == kAXMainAttribute || attribute == kAXFocusedAttribute) {
    return success(Number::boolean(windows_.activeWindow() == window.window()));
  }
  if (attribute == kAXEnabledAttribute) return success(Number::boolean(true));
  // An empty list with success, not an error: a walk of the tree ends here as at any leaf.
  if (attribute == kAXChildrenAttribute) return success(ValueArray{});
  if (attribute == kAXParentAttribute) {
    return success(ForwardingAccessibility::applicationElement(window.pid()));
  }
  if (attribute == kAXWindowAttribute || attribute == kAXTopLevelUIElementAttribute) {
    return success(plainElement(window.pid(), window.window()));
  }
  return failure(kAXErrorAttributeUnsupported);
}

// Reads through the base class to get the list before onePerWindow has shortened it. listedWindow
// and addPopups need the repeated numbers, because a pop-up is recognized by sharing the number of
// a window listed earlier.
std::vector<std::pair<Element, std::uint32_t>> X11Accessibility::numberedWindows(std::int32_t pid) {
  std::vector<std::pair<Element, std::uint32_t>> out;
  AXResult windows = ForwardingAccessibility::copyAttributeValue(
      ForwardingAccessibility::applicationElement(pid), kAXWindowsAttribute);
  const ValueArray* list = windows.value ? windows.value->get<ValueArray>() : nullptr;
  if (windows.error != kAXSuccess || list == nullptr) return out;
  for (const Value& value : *list) {
    const Element* window = value.get<Element>();
    if (window == nullptr) continue;
    AXWindowIdResult id = ForwardingAccessibility::windowId(*window);
    // A window whose number cannot be read stays in the list with 0. Callers look for numbers
    // other than 0, so it never matches.
    out.emplace_back(*window, id.error == kAXSuccess ? id.windowId : 0);
  }
  return out;
}

// Keeps the order of the list. Windows numbered 7, 9, 7 come out as the first 7 and the 9; the
// second 7 is a pop-up whose contents addPopups puts under the first.
ValueArray X11Accessibility::onePerWindow(const ValueArray& windows) {
  ValueArray out;
  std::vector<std::uint32_t> seen;
  for (const Value& value : windows) {
    const Element* window = value.get<Element>();
    if (window != nullptr) {
      AXWindowIdResult id = ForwardingAccessibility::windowId(*window);
      // Without a number nothing shows that two windows are the same, so each such window is kept,
      // as are values that are not elements.
      if (id.error == kAXSuccess && id.windowId != 0) {
        if (std::find(seen.begin(), seen.end(), id.windowId) != seen.end()) continue;
        seen.push_back(id.windowId);
      }
    }
    out.push_back(value);
  }
  return out;
}

// With windows A and then pop-up C both numbered 7, asking for C finds A first and returns it. If
// the number is not listed or cannot be read, the window given comes back unchanged.
Element X11Accessibility::listedWindow(const Element& window) {
  const auto* data = window.as<atspi::AtspiElement>();
  if (data == nullptr || data->pid() <= 0) return window;
  AXWindowIdResult id = ForwardingAccessibility::windowId(window);
  if (id.error != kAXSuccess || id.windowId == 0) return window;
  for (const auto& [listed, number] : numberedWindows(data->pid())) {
    if (number == id.windowId) return listed;
  }
  return window;
}

std::optional<Element> X11Accessibility::popupOwner(const Element& element) {
  const auto* data = element.as<atspi::AtspiElement>();
  if (data == nullptr || data->isApplication() || data->pid() <= 0) return std::nullopt;
  AXResult position = ForwardingAccessibility::copyAttributeValue(element, kAXPositionAttribute);
  const Point* at = position.value ? position.value->get<Point>() : nullptr;
  if (position.error != kAXSuccess || at == nullptr) return std::nullopt;
  // The first unmanaged, viewable window of the process that holds the point decides. If it names
  // no owner, or the owner is not listed, the search ends without trying the windows after it.
  for (const XTopLevel& top : windows_.topLevels()) {
    if (top.managed || !top.viewable || top.pid != data->pid()) continue;
    const Rect& b = top.bounds;
    // Half-open on both axes: a pop-up from x 100 to 150 holds 100 but not 150, so a point on the
    // edge between two adjoining pop-ups belongs to one of them.
    if (at->x < b.minX() || at->x >= b.maxX() || at->y < b.minY() || at->y >= b.maxY()) continue;
    const Window owner = windows_.transientFor(top.client);
    if (owner == 0) return std::nullopt;
    for (const auto& [listed, number] : numberedWindows(data->pid())) {
      if (number == static_cast<std::uint32_t>(owner)) return listed;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// A quick test ahead of the costly one in addPopups: true merely leads to the full look at the
// application's windows, while false skips it, so doubt must be answered with true.
bool X11Accessibility::popupOver(std::int32_t pid, Window window) {
  const std::vector<XTopLevel> tops = windows_.topLevels();
  const auto own = std::find_if(tops.begin(), tops.end(),
                                [&](const XTopLevel& top) { return top.client == window; });
  if (own == tops.end()) return true;  // not known as a top-level: look the slow way
  const Rect& w = own->bounds;
  return std::any_of(tops.begin(), tops.end(), [&](const XTopLevel& top) {
    // Toolkits keep some of their windows mapped off screen; those cover no window.
    const Rect& b = top.bounds;
    // Strict comparisons, so the frames must overlap: a pop-up that ends at x 100 does not cover a
    // window that begins at 100.
    return !top.managed && top.viewable && top.pid == pid && b.maxX() > w.minX() &&
           b.minX() < w.maxX() && b.maxY() > w.minY() && b.minY() < w.maxY();
  });
}

void X11Accessibility::addPopups(const Element& window, ValueArray& children) {
  const auto* data = window.as<atspi::AtspiElement>();
  if (data == nullptr || data->isApplication() || data->pid() <= 0) return;
  // Only windows have a window number: any other element answers at once.
  AXWindowIdResult id = ForwardingAccessibility::windowId(window);
  if (id.error != kAXSuccess || id.windowId == 0) return;
  // Most readings find no pop-up open: the window list, kept between requests, tells so without
  // asking the application for its windows.
  if (!popupOver(data->pid(), static_cast<Window>(id.windowId))) return;
  // Turns true at the first window with the number. Matches after it are pop-ups: for A (7), B
  // (9), C (7), asking about A appends C's children, and asking about C returns when A comes up.
  bool listed = false;
  for (const auto& [other, number] : numberedWindows(data->pid())) {
    if (number != id.windowId) continue;
    if (!listed) {
      // The pop-ups belong to the first window listed with the number, which is this one.
      if (!(other == window)) return;
      listed = true;
      continue;
    }
    AXResult contents = ForwardingAccessibility::copyAttributeValue(other, kAXChildrenAttribute);
    const ValueArray* list = contents.value ? contents.value->get<ValueArray>() : nullptr;
    // A pop-up that cannot be read is passed over, and the contents of the others are still added.
    if (contents.error != kAXSuccess || list == nullptr) continue;
    // Adds what the pop-up contains, not the pop-up's own window element, which onePerWindow
    // leaves out of the application's list as well.
    children.insert(children.end(), list->begin(), list->end());
  }
}

AXResult X11Accessibility::copyAttributeValue(const Element& element,
                                              const std::string& attribute) {
  if (const auto* plain = element.as<PlainWindowElement>()) {
    return plainWindowAttribute(*plain, attribute);
  }
  AXResult result = ForwardingAccessibility::copyAttributeValue(element, attribute);
  if (result.error == kAXSuccess && result.value) {
    if (auto* list = result.value->get<ValueArray>()) {
      // An application's lists need repeated windows removed; the children of any other element
      // may need pop-ups added. The application case returns first, so the two never mix.
      if (applicationPid(element) &&
          (attribute == kAXWindowsAttribute || attribute == kAXChildrenAttribute)) {
        return success(onePerWindow(*list));
      }
      if (attribute == kAXChildrenAttribute) {
        // A copy to append to, since the list belongs to the result that was read.
        ValueArray children = *list;
        addPopups(element, children);
        return success(std::move(children));
      }
    }
    if (const Element* window = result.value->get<Element>();
        window != nullptr &&
        (attribute == kAXWindowAttribute || attribute == kAXTopLevelUIElementAttribute)) {
      return success(listedWindow(*window));
    }
    // Asked for before keystrokes: they show their effect there.
    if (const Element* focused = result.value->get<Element>();
        focused != nullptr && attribute == kAXFocusedUIElementAttribute) {
      repaints_.focusedArea(frameOf(*focused));
    }
    return result;
  }
  // Reached when the read failed or succeeded without a value, which is when the pop-up under the
  // element's position is tried. If that finds no owner, the original result goes on to the checks
  // below.
  if (attribute == kAXWindowAttribute || attribute == kAXTopLevelUIElementAttribute) {
    if (std::optional<Element> owner = popupOwner(element)) return success(*owner);
  }
  if (result.error != kAXErrorInvalidUIElement) return result;
  if (std::optional<std::vector<XTopLevel>> windows = plainWindows(element)) {
    // The pid has a value here, because plainWindows gives windows for application elements only.
    return plainApplicationAttribute(*applicationPid(element), *windows, attribute);
  }
  return result;
}

// For elements answered here, the values come in the order of the attributes, one for each. Role
// and title of a plain application give the role and then an AXErrorValue holding
// kAXErrorAttributeUnsupported.
AXResult X11Accessibility::copyMultipleAttributeValues(const Element& element,
                                                       const std::vector<std::string>& attributes) {
  std::optional<std::vector<XTopLevel>> windows;
  // After this block, windows holds a value for a plain application and none for a plain window.
  // The choice inside the loop, and its dereference of the element's cast, depend on that.
  if (element.as<PlainWindowElement>() == nullptr) {
    AXResult result = ForwardingAccessibility::copyMultipleAttributeValues(element, attributes);
    if (result.error != kAXErrorInvalidUIElement) return result;
    windows = plainWindows(element);
    if (!windows) return result;
  }
  ValueArray values;
  for (const std::string& attribute : attributes) {
    AXResult one = windows
                       ? plainApplicationAttribute(*applicationPid(element), *windows, attribute)
                       : plainWindowAttribute(*element.as<PlainWindowElement>(), attribute);
    // The window closed, perhaps between two attributes: the request fails as a whole instead of
    // returning a mix of values and errors.
    if (one.error == kAXErrorInvalidUIElement) return failure(kAXErrorInvalidUIElement);
    if (one.error == kAXSuccess && one.value) {
      values.push_back(std::move(*one.value));
    } else {
      values.emplace_back(AXErrorValue{one.error == kAXSuccess ? kAXErrorNoValue : one.error});
    }
  }
  return success(std::move(values));
}

AXResult X11Accessibility::copyActionNames(const Element& element) {
  if (const auto* plain = element.as<PlainWindowElement>()) {
    if (!windows_.describe(plain->window())) return failure(kAXErrorInvalidUIElement);
    return success(ValueArray{Value(std::string(kAXRaiseAction))});
  }
  return ForwardingAccessibility::copyActionNames(element);
}

AXFlagResult X11Accessibility::isAttributeSettable(const Element& element,
                                                   const std::string& attribute) {
  if (const auto* plain = element.as<PlainWindowElement>()) {
    if (!windows_.describe(plain->window())) return {kAXErrorInvalidUIElement, false};
    // Must agree with the attributes that setAttribute accepts for a plain window, as the
    // frontmost answer below must for a plain application.
    return {kAXSuccess, attribute == kAXMinimizedAttribute || attribute == kAXMainAttribute};
  }
  AXFlagResult result = ForwardingAccessibility::isAttributeSettable(element, attribute);
  if (result.error == kAXErrorInvalidUIElement && plainWindows(element)) {
    return {kAXSuccess, attribute == kAXFrontmostAttribute};
  }
  return result;
}

std::int32_t X11Accessibility::setAttributeValue(const Element& element,
                                                 const std::string& attribute, const Value& value) {
  // Asking the application to build its accessibility tree changes nothing it shows: the
  // capture that follows has no repaint to wait for.
  if (attribute == kAXManualAccessibilityAttribute) return setAttribute(element, attribute, value);
  // A window's state changes the whole window; an element's, the element.
  const bool ofWindow = attribute == kAXFrontmostAttribute || attribute == kAXMinimizedAttribute ||
                        attribute == kAXMainAttribute;
  // Read before the change, which may move, resize or remove the element.
  std::optional<Rect> frame = ofWindow ? std::nullopt : frameOf(element);
  // Gaining the focus makes this element the place where later keys show their effect. It is noted
  // before the setting is made, whatever status comes back.
  if (attribute == kAXFocusedAttribute) repaints_.focusedArea(frame);
  repaints_.beforeAction(frame);
  const std::int32_t status = setAttribute(element, attribute, value);
  // Called for failures too, so each beforeAction is followed by its afterAction.
  repaints_.afterAction();
  return status;
}

std::optional<Rect> X11Accessibility::frameOf(const Element& element) {
  if (element.as<PlainWindowElement>() != nullptr || applicationPid(element)) return std::nullopt;
  // Read with the element a moment ago, as a rule: kept for the request.
  AXResult position = ForwardingAccessibility::copyAttributeValue(element, kAXPositionAttribute);
  AXResult size = ForwardingAccessibility::copyAttributeValue(element, kAXSizeAttribute);
  const Point* at = position.value ? position.value->get<Point>() : nullptr;
  const Size* extent = size.value ? size.value->get<Size>() : nullptr;
  // An area without width or height could not be crossed by any drawing, so it counts as unknown,
  // and the repaint watch then goes by the whole window.
  if (position.error != kAXSuccess || size.error != kAXSuccess || at == nullptr ||
      extent == nullptr || extent->width <= 0 || extent->height <= 0) {
    return std::nullopt;
  }
  return Rect{*at, *extent};
}

// Tries the bus first and falls back to the window manager for applications it does not know. For
// plain elements the checks run in a fixed order: the element exists, the attribute is supported,
// the value is a number. An unsupported attribute is therefore reported as such even with a value
// of the wrong type.
std::int32_t X11Accessibility::setAttribute(const Element& element, const std::string& attribute,
                                            const Value& value) {
  const auto* number = value.get<Number>();
  const auto* plain = element.as<PlainWindowElement>();
  if (plain == nullptr) {
    std::int32_t status = ForwardingAccessibility::setAttributeValue(element, attribute, value);
    if (status != kAXErrorInvalidUIElement) return status;
    std::optional<std::vector<XTopLevel>> windows = plainWindows(element);
    if (!windows) return status;
    windows_.forget();
    if (attribute != kAXFrontmostAttribute) return kAXErrorAttributeUnsupported;
    if (number == nullptr) return kAXErrorIllegalArgument;
    if (!number->boolValue()) return kAXSuccess;
    // The windows were copied into this function before forget was called, so the loop does not
    // depend on what the window list still holds. Just the first viewable one is activated.
    for (const XTopLevel& window : *windows) {
      if (window.viewable) return windows_.activate(window.client) ? kAXSuccess : kAXErrorFailure;
    }
    return kAXSuccess;
  }
  if (!windows_.describe(plain->window())) return kAXErrorInvalidUIElement;
  windows_.forget();
  if (attribute != kAXMinimizedAttribute && attribute != kAXMainAttribute) {
    return kAXErrorAttributeUnsupported;
  }
  if (number == nullptr) return kAXErrorIllegalArgument;
  // Stays true when main is set to false, which asks nothing of the window manager and reports
  // success.
  bool done = true;
  // Setting minimized to false goes through activate, the same call that raises a window.
  if (attribute == kAXMinimizedAttribute) {
    done = number->boolValue() ? windows_.minimize(plain->window())
                               : windows_.activate(plain->window());
  } else if (number->boolValue()) {
    done = windows_.activate(plain->window());
  }
  return done ? kAXSuccess : kAXErrorFailure;
}

std::int32_t X11Accessibility::performAction(const Element& element, const std::string& action) {
  // Raising shows the whole window anew; any other action shows itself on its element.
  repaints_.beforeAction(action == kAXRaiseAction ? std::nullopt : frameOf(element));
  const std::int32_t status = perform(element, action);
  repaints_.afterAction();
  return status;
}

std::int32_t X11Accessibility::perform(const Element& element, const std::string& action) {
  const auto* plain = element.as<PlainWindowElement>();
  if (plain == nullptr) return ForwardingAccessibility::performAction(element, action);
  // Checked before the action's name, so a closed window reports kAXErrorInvalidUIElement even for
  // an action it would not support.
  if (!windows_.describe(plain->window())) return kAXErrorInvalidUIElement;
  if (action != kAXRaiseAction) return kAXErrorActionUnsupported;
  windows_.forget();
  return windows_.activate(plain->window()) ? kAXSuccess : kAXErrorFailure;
}

AXWindowIdResult X11Accessibility::windowId(const Element& window) {
  const auto* plain = window.as<PlainWindowElement>();
  if (plain == nullptr) return ForwardingAccessibility::windowId(window);
  if (!windows_.describe(plain->window())) return {kAXErrorInvalidUIElement, 0};
  // The X window itself serves as the number. X identifiers have at most 32 bits, so the cast from
  // the wider Window type loses nothing.
  return {kAXSuccess, static_cast<std::uint32_t>(plain->window())};
}

}  // namespace drivane::platform::x11
