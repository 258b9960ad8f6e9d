/*
 * Answers accessibility calls from the model of a simulated desktop. Calls on an element take the
 * desktop's mutex and use resolve() to turn the handle into a Target, which carries an
 * application, a node or an error. Reads then go to readNode() or readApp(), where failures set by
 * the scene come first, stored attributes second and values computed from the model last. Writes
 * and actions change the desktop through its own methods and log their result, failed calls
 * included. Only the two attribute reads may give up the lock on the way, to imitate a slow
 * element.
 */
#include "platform/sim/sim_accessibility.h"

#include <algorithm>
#include <cmath>

#include "common/unicode.h"
#include "platform/ax_names.h"
#include "platform/sim/element_effects.h"

namespace drivane::platform::sim {
namespace {

// What a handle denotes right now: an application, a node, or the error every call gets.
struct Target {
  // While this is kAXSuccess, app is set, and a null node means the application itself. With an
  // error, either pointer may be null.
  std::int32_t error = kAXSuccess;
  App* app = nullptr;
  Node* node = nullptr;
  // Filled in as soon as the kind of handle is known, even if an error follows, so that the log
  // can show it. It stays 0 for an empty handle or an untrusted caller.
  std::int32_t pid = 0;
};

// The order of the checks decides which error wins: an empty handle first, then missing trust,
// then the state of the target, and last the error set for the whole application. A vanished
// application gives kAXErrorCannotComplete, a vanished node kAXErrorInvalidUIElement.
Target resolve(Model& model, const Element& element) {
  Target t;
  if (!element) {
    t.error = kAXErrorIllegalArgument;
    return t;
  }
  if (!model.system.trusted) {
    t.error = kAXErrorAPIDisabled;
    return t;
  }
  // An application handle holds only a pid, so the application is looked up afresh on each call
  // and the handle can outlive it.
  if (auto* ref = element.as<AppRef>()) {
    t.pid = ref->pid;
    t.app = model.app(ref->pid);
    if (t.app == nullptr || t.app->info.terminated) {
      t.error = kAXErrorCannotComplete;
    } else if (t.app->axError != kAXSuccess) {
      t.error = t.app->axError;
    }
    return t;
  }
  // Nodes are only ever handed out as non-const objects owned by the model.
  auto* node = const_cast<Node*>(element.as<Node>());
  if (node == nullptr) {
    t.error = kAXErrorIllegalArgument;
    return t;
  }
  t.node = node;
  t.pid = node->c.pid;
  // The application is taken only from a node that is still alive; otherwise app stays null and
  // the test below reports the element as invalid.
  t.app = node->alive ? node->c.app : nullptr;
  if (!node->alive || node->c.dead || t.app == nullptr || t.app->info.terminated) {
    t.error = kAXErrorInvalidUIElement;
  } else if (t.app->axError != kAXSuccess) {
    t.error = t.app->axError;
  }
  return t;
}

// Returns the code of the first entry with this name. Callers test the result as a condition,
// which works because kAXSuccess is zero and the stored codes are negative.
std::int32_t failure(const Failures& failures, const std::string& name) {
  for (const auto& [key, code] : failures) {
    if (key == name) return code;
  }
  return kAXSuccess;
}

// The result points into the given list and is good only until that list changes; the callers copy
// from it at once, under the lock.
const StoredAttribute* stored(const std::vector<StoredAttribute>& attributes,
                              const std::string& name) {
  for (const auto& attribute : attributes) {
    if (attribute.name == name) return &attribute;
  }
  return nullptr;
}

AXResult success(Value value) {
  return AXResult{kAXSuccess, std::move(value)};
}
AXResult error(std::int32_t code) {
  return AXResult{code, std::nullopt};
}

// Turns a raw node pointer into a shareable handle through the model's node table. A null node, or
// one that is not listed, gives an empty Element.
Element handle(Model& model, const Node* node) {
  if (node == nullptr) return Element();
  const std::shared_ptr<Node>* listed = model.nodes.find(node->c.name);
  return listed == nullptr ? Element() : Element(*listed);
}

// Failures and stored attributes come before anything computed, so a scene can override even a
// position that would otherwise follow the window's frame.
AXResult readNode(Model& model, Node& node, const std::string& name) {
  const NodeContents& c = node.c;
  if (std::int32_t code = failure(c.extra().failing, name)) return error(code);
  if (const StoredAttribute* attribute = stored(c.attributes, name)) {
    // Error and value are passed on as stored, so an attribute given as {"none": true} comes out
    // as success without a value.
    return AXResult{attribute->error, attribute->value};
  }
  // Handled ahead of the window branch, so windows list their children too. A node without
  // children answers with an empty array, not with an error.
  if (name == kAXChildrenAttribute) {
    ValueArray children;
    children.reserve(c.children.size());
    for (const auto& child : c.children) children.emplace_back(Element(child));
    return success(Value(std::move(children)));
  }
  const Window* window = c.window;
  if (c.isWindow && window != nullptr) {
    if (name == kAXPositionAttribute) return success(Value(window->frame.origin));
    if (name == kAXSizeAttribute) return success(Value(window->frame.size));
    if (name == kAXMinimizedAttribute) return success(Value(Number::boolean(window->minimized)));
    if (name == kAXMainAttribute) {
      // Being the main window is not a stored flag: it is derived from which window the
      // application has focused, so the two cannot disagree.
      return success(
          Value(Number::boolean(c.app != nullptr && c.app->focusedWindow == window->id)));
    }
    if (name == kAXParentAttribute) return success(Value(Element(std::make_shared<AppRef>(c.pid))));
    // Windows end here and never reach the rules for inner elements below. A window therefore has
    // no AXWindow attribute unless the scene stores one.
    return error(kAXErrorAttributeUnsupported);
  }
  if (c.frame && window != nullptr) {
    if (name == kAXPositionAttribute) {
      // An element's frame is relative to its window. With the window at (100, 50) and the element
      // at (10, 20), the answer is (110, 70), and it follows the window when that moves.
      return success(Value(Point{window->frame.origin.x + c.frame->origin.x,
                                 window->frame.origin.y + c.frame->origin.y}));
    }
    if (name == kAXSizeAttribute) return success(Value(c.frame->size));
  }
  if (name == kAXParentAttribute && c.parent != nullptr)
    return success(Value(handle(model, c.parent)));
  if ((name == kAXWindowAttribute || name == kAXTopLevelUIElementAttribute) && window != nullptr) {
    return success(Value(Element(window->node)));
  }
  return error(kAXErrorAttributeUnsupported);
}

// Uses the same precedence as readNode(): set failures, stored attributes, then facts of the
// application.
AXResult readApp(Model& model, App& app, const std::string& name) {
  if (std::int32_t code = failure(app.failing, name)) return error(code);
  if (const StoredAttribute* attribute = stored(app.attributes, name)) {
    return AXResult{attribute->error, attribute->value};
  }
  if (name == kAXRoleAttribute) return success(Value(kAXApplicationRole));
  if (name == kAXTitleAttribute && app.info.localizedName)
    return success(Value(*app.info.localizedName));
  // Windows are the only children an application reports, so both names give the same list.
  if (name == kAXWindowsAttribute || name == kAXChildrenAttribute) {
    ValueArray windows;
    for (const auto& window : app.windows) windows.emplace_back(Element(window->node));
    return success(Value(std::move(windows)));
  }
  if (name == kAXFocusedWindowAttribute) {
    // No focused window, an id that no longer matches a window and a window without a node all
    // give kAXErrorNoValue.
    if (!app.focusedWindow) return error(kAXErrorNoValue);
    Window* window = model.window(*app.focusedWindow);
    if (window == nullptr || !window->node) return error(kAXErrorNoValue);
    return success(Value(Element(window->node)));
  }
  if (name == kAXFocusedUIElementAttribute) {
    // Focus is kept as an element name and looked up on each read, so a name that no longer
    // matches a node reads as no value.
    Node* node = model.named(app.focusedElement);
    if (node == nullptr) return error(kAXErrorNoValue);
    return success(Value(handle(model, node)));
  }
  if (name == kAXFrontmostAttribute) return success(Value(Number::boolean(app.info.active)));
  return error(kAXErrorAttributeUnsupported);
}

// Needs a target without an error, since the application is dereferenced unchecked.
AXResult read(Model& model, const Target& t, const std::string& name) {
  if (t.node != nullptr) return readNode(model, *t.node, name);
  return readApp(model, *t.app, name);
}

// Resolves the target of an attribute read. An element that is slow to answer holds the caller
// for its delay, on the platform clock and without the lock, so that the desktop goes on
// meanwhile (a control line, a completion); the read then answers from the desktop as it is by
// then.
Target resolveAnswering(Desktop& desktop, std::unique_lock<std::mutex>& guard,
                        const Element& element) {
  Target t = resolve(desktop.model(), element);
  // Errors and applications answer at once; only a node can have a delay. The lock must be held on
  // entry and is held again on return.
  if (t.error != kAXSuccess || t.node == nullptr || t.node->c.extra().answerDelay <= 0) return t;
  // Copied while the lock is held, because the node may be gone once it is released.
  const double delay = t.node->c.extra().answerDelay;
  guard.unlock();
  desktop.clock().sleepFor(delay);
  guard.lock();
  // The first target is dropped, as its pointers may be stale after the wait. The second lookup
  // does not wait again, even if the element still has a delay.
  return resolve(desktop.model(), element);
}

// Describes the target for the log. It must also work for failed targets, so it never touches app;
// without a node it writes "app", even for an empty handle.
json::Object describe(const Target& t) {
  json::Object fields;
  fields.emplace_back("pid", static_cast<long long>(t.pid));
  if (t.node != nullptr) {
    fields.emplace_back("element", t.node->c.name);
    fields.emplace_back("role", t.node->c.role);
  } else {
    fields.emplace_back("element", "app");
  }
  return fields;
}

}  // namespace

bool SimAccessibility::isProcessTrusted() {
  std::lock_guard guard(desktop_.mutex());
  return desktop_.model().system.trusted;
}

void SimAccessibility::promptForTrust() {
  std::lock_guard guard(desktop_.mutex());
  SystemFacts& s = desktop_.model().system;
  // Settled before the grant, which can change the trust, while the "trusted" field below is read
  // after it. The log thus tells that a prompt appeared and what came of it.
  bool shown = !s.trusted;
  if (shown && s.trustPromptGrants) desktop_.grantAccessibility();
  json::Object fields;
  fields.emplace_back("permission", "accessibility");
  fields.emplace_back("shown", shown);
  fields.emplace_back("trusted", s.trusted);
  desktop_.log("prompt", std::move(fields));
}

// Touches neither the lock nor the model: any pid gives a handle, and a wrong one shows up as an
// error on first use.
Element SimAccessibility::applicationElement(std::int32_t pid) {
  return Element(std::make_shared<AppRef>(pid));
}

AXResult SimAccessibility::copyAttributeValue(const Element& element,
                                              const std::string& attribute) {
  // A unique_lock, because resolveAnswering() has to release the mutex while it sleeps; calls that
  // never wait use a lock_guard.
  std::unique_lock guard(desktop_.mutex());
  Target t = resolveAnswering(desktop_, guard, element);
  Model& model = desktop_.model();  // after the wait: the desktop may have been rebuilt
  if (t.error != kAXSuccess) return error(t.error);
  return read(model, t, attribute);
}

AXResult SimAccessibility::copyMultipleAttributeValues(const Element& element,
                                                       const std::vector<std::string>& attributes) {
  std::unique_lock guard(desktop_.mutex());
  // The element's delay is paid once for the whole batch, not once for each attribute.
  Target t = resolveAnswering(desktop_, guard, element);
  Model& model = desktop_.model();  // after the wait: the desktop may have been rebuilt
  if (t.error != kAXSuccess) return error(t.error);
  // Lets a scene have an element whose batch reads fail while single reads still work.
  if (t.node != nullptr && t.node->c.batchFails) return error(kAXErrorCannotComplete);
  // The result has one slot per requested name, in the same order, repeated names included. A
  // failing attribute fills its slot with an error value and leaves the call as a whole
  // successful.
  ValueArray values;
  values.reserve(attributes.size());
  for (const auto& name : attributes) {
    AXResult one = read(model, t, name);
    if (one.error != kAXSuccess) {
      values.emplace_back(AXErrorValue{one.error});
    } else if (!one.value) {
      // A slot cannot be empty, so success without a value is reported as kAXErrorNoValue here,
      // while copyAttributeValue() passes it on unchanged.
      values.emplace_back(AXErrorValue{kAXErrorNoValue});
    } else {
      values.push_back(std::move(*one.value));
    }
  }
  return success(Value(std::move(values)));
}

AXResult SimAccessibility::copyActionNames(const Element& element) {
  std::lock_guard guard(desktop_.mutex());
  Target t = resolve(desktop_.model(), element);
  if (t.error != kAXSuccess) return error(t.error);
  // Applications offer an empty list of actions. A node with no list at all fails instead, which
  // differs from a node whose list is empty.
  if (t.node == nullptr) return success(Value(ValueArray{}));
  if (!t.node->c.actions) return error(kAXErrorFailure);
  return success(Value(*t.node->c.actions));
}

AXFlagResult SimAccessibility::isAttributeSettable(const Element& element,
                                                   const std::string& attribute) {
  std::lock_guard guard(desktop_.mutex());
  Model& model = desktop_.model();
  Target t = resolve(model, element);
  if (t.error != kAXSuccess) return {t.error, false};
  if (t.node == nullptr) {
    if (attribute == kAXFrontmostAttribute) return {kAXSuccess, true};
    if (attribute == kAXManualAccessibilityAttribute && t.app->manualAccessibility)
      return {kAXSuccess, true};
  } else {
    if (t.node->c.isSettable(attribute)) return {kAXSuccess, true};
  }
  // A read tells a read-only attribute from an unknown one. Only kAXErrorAttributeUnsupported
  // counts as unknown; another error, such as kAXErrorNoValue, still means that the attribute
  // exists and cannot be set.
  AXResult current = read(model, t, attribute);
  if (current.error == kAXErrorAttributeUnsupported) return {kAXErrorAttributeUnsupported, false};
  return {kAXSuccess, false};
}

std::int32_t SimAccessibility::setAttributeValue(const Element& element,
                                                 const std::string& attribute, const Value& value) {
  std::lock_guard guard(desktop_.mutex());
  Model& model = desktop_.model();
  Target t = resolve(model, element);
  // Logs the attempt and hands back the code, so writing each exit as return result(...) gives
  // exactly one log entry per call.
  auto result = [&](std::int32_t code) {
    json::Object fields = describe(t);
    fields.emplace_back("attribute", attribute);
    fields.emplace_back("value", encodeValue(value));
    fields.emplace_back("result", static_cast<long long>(code));
    desktop_.log("set", std::move(fields));
    return code;
  };
  if (t.error != kAXSuccess) return result(t.error);
  const Number* number = value.get<Number>();

  if (t.node == nullptr) {
    App& app = *t.app;
    if (attribute == kAXManualAccessibilityAttribute) {
      // Only the answer depends on the application here; the value is neither checked nor kept.
      return result(app.manualAccessibility ? kAXSuccess : kAXErrorAttributeUnsupported);
    }
    if (attribute == kAXFrontmostAttribute) {
      if (number == nullptr) return result(kAXErrorIllegalArgument);
      // Setting false is accepted but does nothing: an application leaves the front only when
      // another is activated.
      if (number->boolValue()) desktop_.activate(app);
      return result(kAXSuccess);
    }
    return result(kAXErrorAttributeUnsupported);
  }

  Node& node = *t.node;
  // Checked before settability, so a failure set by the scene shows even for an attribute that
  // could not be set anyway.
  if (std::int32_t code = failure(node.c.extra().failingSets, attribute)) return result(code);
  if (!node.c.isSettable(attribute)) return result(kAXErrorAttributeUnsupported);
  Window* window = node.c.window;
  if (node.c.isWindow && window != nullptr) {
    if (attribute == kAXMinimizedAttribute) {
      if (number == nullptr) return result(kAXErrorIllegalArgument);
      desktop_.setMinimized(*window, number->boolValue());
      return result(kAXSuccess);
    }
    if (attribute == kAXPositionAttribute) {
      const Point* p = value.get<Point>();
      if (p == nullptr) return result(kAXErrorIllegalArgument);
      // Position and size are set separately, so each branch keeps the other half of the current
      // frame.
      desktop_.setFrame(*window, Rect{*p, window->frame.size});
      return result(kAXSuccess);
    }
    if (attribute == kAXSizeAttribute) {
      const Size* s = value.get<Size>();
      if (s == nullptr) return result(kAXErrorIllegalArgument);
      desktop_.setFrame(*window, Rect{window->frame.origin, *s});
      return result(kAXSuccess);
    }
    if (attribute == kAXMainAttribute) {
      if (number == nullptr) return result(kAXErrorIllegalArgument);
      // As with the frontmost attribute, false succeeds without effect.
      if (number->boolValue() && node.c.app != nullptr) {
        desktop_.setFocusedWindow(*node.c.app, window->id);
      }
      return result(kAXSuccess);
    }
  }
  if (attribute == kAXFocusedAttribute) {
    if (number == nullptr) return result(kAXErrorIllegalArgument);
    // Cannot be null here: resolve() reports an error for a node without an application.
    App& app = *node.c.app;
    if (number->boolValue()) {
      desktop_.focus(app, &node);
      // Focusing an element also makes its window the application's focused one, so AXMain and
      // AXFocusedWindow follow.
      if (window != nullptr) desktop_.setFocusedWindow(app, window->id);
    } else if (app.focusedElement == node.c.name) {
      // Focus is cleared only if this element holds it; setting false on another element must not
      // take the focus away from the one that has it.
      desktop_.focus(app, nullptr);
    }
    return result(kAXSuccess);
  }
  if (attribute == kAXSelectedTextAttribute) {
    const std::string* text = value.get<std::string>();
    if (text == nullptr) return result(kAXErrorIllegalArgument);
    // Selected text is not stored like other attributes but goes in as an edit, converted to
    // UTF-16 first.
    insertText(desktop_, node, Unicode::toUtf16(*text));
    return result(kAXSuccess);
  }
  // Any other settable attribute is stored as given, without a check of its type.
  desktop_.storeAttribute(node, attribute, value);
  return result(kAXSuccess);
}

std::int32_t SimAccessibility::performAction(const Element& element, const std::string& action) {
  std::lock_guard guard(desktop_.mutex());
  Model& model = desktop_.model();
  Target t = resolve(model, element);
  auto result = [&](std::int32_t code) {
    json::Object fields = describe(t);
    fields.emplace_back("action", action);
    fields.emplace_back("result", static_cast<long long>(code));
    desktop_.log("action", std::move(fields));
    return code;
  };
  if (t.error != kAXSuccess) return result(t.error);
  if (t.node == nullptr) return result(kAXErrorActionUnsupported);
  Node& node = *t.node;
  // Looked up before offersAction(), so a set failure is returned even for an action the element
  // does not offer.
  if (std::int32_t code = failure(node.c.extra().failingActions, action)) return result(code);
  if (!offersAction(node, action)) return result(kAXErrorActionUnsupported);
  if (action == kAXRaiseAction && node.c.isWindow && node.c.window != nullptr) {
    // For an element that is not a window, an offered raise matches no branch and simply succeeds.
    desktop_.raise(*node.c.window);
  } else if (action == kAXPressAction) {
    // Logged before the effect, which may change the scene (and log that too).
    std::int32_t code = result(kAXSuccess);
    press(desktop_, node);
    // Returns the saved code, since a second result() would log the press twice and read a target
    // that the press may have removed.
    return code;
  } else if (action == kAXIncrementAction) {
    step(desktop_, node, 1);
  } else if (action == kAXDecrementAction) {
    step(desktop_, node, -1);
  } else if (action == kAXConfirmAction && isTextRole(node.c.role)) {
    // Nothing to confirm in a model without pending edits.
  }
  // Actions that are offered but have no effect in this model end here as well and succeed.
  return result(kAXSuccess);
}

AXWindowIdResult SimAccessibility::windowId(const Element& window) {
  std::lock_guard guard(desktop_.mutex());
  Target t = resolve(desktop_.model(), window);
  if (t.error != kAXSuccess) return {t.error, 0};
  if (t.node == nullptr || !t.node->c.isWindow || t.node->c.window == nullptr) {
    return {kAXErrorFailure, 0};
  }
  const Window& w = *t.node->c.window;
  // A window without an id answers with the error chosen for it, whereas anything that is not a
  // window gets kAXErrorFailure above. The id is 0 in both cases.
  if (!w.axWindowId) return {w.axWindowError, 0};
  return {kAXSuccess, *w.axWindowId};
}

}  // namespace drivane::platform::sim
