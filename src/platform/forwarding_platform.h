// A platform that forwards every call to another one, area by area, so that a test can override
// one call to inject a fault and leave the rest to the real (or simulated) desktop:
//
//   class FailingBatch : public ForwardingAccessibility {
//    public:
//     using ForwardingAccessibility::ForwardingAccessibility;
//     AXResult copyMultipleAttributeValues(const Element&, const std::vector<std::string>&)
//         override { return {kAXErrorCannotComplete, std::nullopt}; }
//   };
//   ForwardingPlatform platform(std::move(sim));
//   platform.replaceAccessibility<FailingBatch>();
#pragma once

#include <memory>
#include <utility>

#include "platform/platform.h"

namespace drivane::platform {

class ForwardingAccessibility : public Accessibility {
 public:
  explicit ForwardingAccessibility(Accessibility& target) : target_(target) {}
  // Lets an override, or a test holding the replacement, reach the area underneath without going
  // through the overrides.
  Accessibility& target() { return target_; }

  bool isProcessTrusted() override { return target_.isProcessTrusted(); }
  void promptForTrust() override { target_.promptForTrust(); }
  std::string trustAdvice() override { return target_.trustAdvice(); }
  Element applicationElement(std::int32_t pid) override { return target_.applicationElement(pid); }
  AXResult copyAttributeValue(const Element& element, const std::string& attribute) override {
    return target_.copyAttributeValue(element, attribute);
  }
  AXResult copyMultipleAttributeValues(const Element& element,
                                       const std::vector<std::string>& attributes) override {
    return target_.copyMultipleAttributeValues(element, attributes);
  }
  AXResult copyActionNames(const Element& element) override {
    return target_.copyActionNames(element);
  }
  AXFlagResult isAttributeSettable(const Element& element, const std::string& attribute) override {
    return target_.isAttributeSettable(element, attribute);
  }
  std::int32_t setAttributeValue(const Element& element, const std::string& attribute,
                                 const Value& value) override {
    return target_.setAttributeValue(element, attribute, value);
  }
  std::int32_t performAction(const Element& element, const std::string& action) override {
    return target_.performAction(element, action);
  }
  AXWindowIdResult windowId(const Element& window) override { return target_.windowId(window); }

 private:
  // Not owned: the target must outlive this object. ForwardingPlatform sees to that by owning
  // both.
  Accessibility& target_;
};

class ForwardingInputEvents : public InputEvents {
 public:
  explicit ForwardingInputEvents(InputEvents& target) : target_(target) {}
  InputEvents& target() { return target_; }

  void postToSession(const InputEvent& event) override { target_.postToSession(event); }
  void postToProcess(std::int32_t pid, const InputEvent& event) override {
    target_.postToProcess(pid, event);
  }
  bool reaches(std::int32_t pid, const InputEvent& event) override {
    return target_.reaches(pid, event);
  }
  std::optional<Point> pointerLocation() override { return target_.pointerLocation(); }
  double secondsSinceLastInput() override { return target_.secondsSinceLastInput(); }
  void beginText(const std::u16string& units) override { target_.beginText(units); }
  void endText() override { target_.endText(); }
  std::optional<std::size_t> untypable(const std::u16string& units) override {
    return target_.untypable(units);
  }

 private:
  InputEvents& target_;
};

// Captures come in two styles. captureWindowLegacy() returns its image directly, while
// requestShareableContent() and captureWindow() answer through a completion, so a fault in those
// two is injected by what an override passes to the completion, or by holding it back to imitate a
// call that does not answer.
class ForwardingWindowServer : public WindowServer {
 public:
  explicit ForwardingWindowServer(WindowServer& target) : target_(target) {}
  WindowServer& target() { return target_; }

  std::optional<std::vector<WindowInfo>> onScreenWindows() override {
    return target_.onScreenWindows();
  }
  std::optional<Value> sessionDictionary() override { return target_.sessionDictionary(); }
  bool mainDisplayAsleep() override { return target_.mainDisplayAsleep(); }
  std::vector<Screen> screens() override { return target_.screens(); }
  SystemVersion systemVersion() override { return target_.systemVersion(); }
  SystemIdentity systemIdentity() override { return target_.systemIdentity(); }
  bool shareableContentCapture() override { return target_.shareableContentCapture(); }
  bool screenCaptureAllowed() override { return target_.screenCaptureAllowed(); }
  void requestScreenCapture() override { target_.requestScreenCapture(); }
  SharedImage captureWindowLegacy(std::uint32_t windowId) override {
    return target_.captureWindowLegacy(windowId);
  }
  void requestShareableContent(ContentCompletion completion) override {
    // The completion is moved on and no copy stays here, so when it runs, and on which thread, is
    // up to the target.
    target_.requestShareableContent(std::move(completion));
  }
  void captureWindow(std::uint32_t windowId, int width, int height,
                     CaptureCompletion completion) override {
    target_.captureWindow(windowId, width, height, std::move(completion));
  }

 private:
  WindowServer& target_;
};

class ForwardingKeyboard : public Keyboard {
 public:
  explicit ForwardingKeyboard(Keyboard& target) : target_(target) {}
  Keyboard& target() { return target_; }

  // The layout is the target's own object, so its translate() calls bypass this class. To make
  // translation fail, override this method and return a different KeyLayout.
  std::shared_ptr<const KeyLayout> currentLayout() override { return target_.currentLayout(); }
  bool secureInputEnabled() override { return target_.secureInputEnabled(); }
  ShortcutKeys shortcutKeys() override { return target_.shortcutKeys(); }

 private:
  Keyboard& target_;
};

// An empty optional from the target is handed back as it is, so callers can still tell a directory
// that gave no listing from one with an empty listing.
class ForwardingWorkspace : public Workspace {
 public:
  explicit ForwardingWorkspace(Workspace& target) : target_(target) {}
  Workspace& target() { return target_; }

  std::vector<RunningApplication> runningApplications() override {
    return target_.runningApplications();
  }
  std::optional<std::string> applicationPathForBundleIdentifier(
      const std::string& bundleIdentifier) override {
    return target_.applicationPathForBundleIdentifier(bundleIdentifier);
  }
  void openApplication(const std::string& bundlePath, const OpenConfiguration& config,
                       std::function<void(OpenResult)> completion) override {
    // An override that returns without calling this version has to run the completion itself, or
    // the caller gets no result.
    target_.openApplication(bundlePath, config, std::move(completion));
  }
  ApplicationFolders applicationFolders() override { return target_.applicationFolders(); }
  std::optional<Bundle> readBundle(const std::string& path) override {
    return target_.readBundle(path);
  }
  std::optional<std::vector<std::string>> listDirectory(const std::string& path) override {
    return target_.listDirectory(path);
  }
  std::string currentDirectory() override { return target_.currentDirectory(); }
  std::string resolveSymlinks(const std::string& absolutePath) override {
    return target_.resolveSymlinks(absolutePath);
  }

 private:
  Workspace& target_;
};

// Owns the platform it forwards to. Each area can be replaced by a subclass of its forwarding
// class; the replacement receives the target's area to forward the calls it leaves alone.
class ForwardingPlatform : public Platform {
 public:
  // Needs a non-null target, because the forwarders are built from its areas right here. They read
  // the member target_, since the parameter is already empty by then.
  explicit ForwardingPlatform(std::unique_ptr<Platform> target)
      : target_(std::move(target)),
        accessibility_(std::make_unique<ForwardingAccessibility>(target_->accessibility())),
        input_(std::make_unique<ForwardingInputEvents>(target_->input())),
        windowServer_(std::make_unique<ForwardingWindowServer>(target_->windowServer())),
        keyboard_(std::make_unique<ForwardingKeyboard>(target_->keyboard())),
        workspace_(std::make_unique<ForwardingWorkspace>(target_->workspace())) {}

  Platform& target() { return *target_; }

  Accessibility& accessibility() override { return *accessibility_; }
  InputEvents& input() override { return *input_; }
  WindowServer& windowServer() override { return *windowServer_; }
  Keyboard& keyboard() override { return *keyboard_; }
  Workspace& workspace() override { return *workspace_; }
  Clock& clock() override { return target_->clock(); }
  void beginRequest() override { target_->beginRequest(); }
  void cancelRequest() override { target_->cancelRequest(); }

  // Installs `T(target area, args...)` in place of the plain forwarder; returns it.
  template <typename T, typename... Args>
  T& replaceAccessibility(Args&&... args) {
    // The replacement is given the target's area and not the forwarder now in place, so a second
    // call discards the first replacement instead of stacking on it.
    return install<T>(accessibility_, target_->accessibility(), std::forward<Args>(args)...);
  }
  template <typename T, typename... Args>
  T& replaceInput(Args&&... args) {
    return install<T>(input_, target_->input(), std::forward<Args>(args)...);
  }
  template <typename T, typename... Args>
  T& replaceWindowServer(Args&&... args) {
    return install<T>(windowServer_, target_->windowServer(), std::forward<Args>(args)...);
  }
  template <typename T, typename... Args>
  T& replaceKeyboard(Args&&... args) {
    return install<T>(keyboard_, target_->keyboard(), std::forward<Args>(args)...);
  }
  template <typename T, typename... Args>
  T& replaceWorkspace(Args&&... args) {
    return install<T>(workspace_, target_->workspace(), std::forward<Args>(args)...);
  }

 private:
  // Shared by the replace methods. T must derive from the slot's forwarding class and be
  // constructible from the area and the extra arguments. The old forwarder is destroyed, so
  // references taken earlier from accessibility(), input() and the like dangle: replace areas
  // before handing them out.
  template <typename T, typename Slot, typename Area, typename... Args>
  T& install(std::unique_ptr<Slot>& slot, Area& area, Args&&... args) {
    // Built before the slot is touched: if T's constructor throws, the previous forwarder stays in
    // place.
    auto replacement = std::make_unique<T>(area, std::forward<Args>(args)...);
    // Taken while the pointer still has its type T and before the move empties it. The reference
    // lasts until the area is replaced again or the platform is destroyed.
    T& result = *replacement;
    slot = std::move(replacement);
    return result;
  }

  // Must stay the first member: it is then initialised before the forwarders that refer into it,
  // and destroyed after them.
  std::unique_ptr<Platform> target_;
  std::unique_ptr<ForwardingAccessibility> accessibility_;
  std::unique_ptr<ForwardingInputEvents> input_;
  std::unique_ptr<ForwardingWindowServer> windowServer_;
  std::unique_ptr<ForwardingKeyboard> keyboard_;
  std::unique_ptr<ForwardingWorkspace> workspace_;
};

}  // namespace drivane::platform
