// A platform that passes everything to the simulated desktop and writes down each
// accessibility call, so that tests can assert what was asked, in which order, and what was
// never asked.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/sim_platform.h"
#include "support/sim_fixture.h"

namespace drivane::testing {

// The scene id of an element ("11/0", "name"), "app <pid>" for an application, else "?".
inline std::string elementName(const platform::Element& element) {
  if (const auto* node = element.as<platform::sim::Node>()) return node->c.name;
  if (const auto* app = element.as<platform::sim::AppRef>()) {
    return "app " + std::to_string(app->pid);
  }
  // An element that is neither kind still yields a line, such as "read ? AXRole", so the call is
  // counted rather than lost.
  return "?";
}

// Calls that act on an element are noted first and forwarded second, so the line is there whatever
// the inner call returns, and the result goes back unchanged. The trust calls and
// applicationElement are forwarded without a line, so an empty list does not show that they were
// never made.
class RecordingAccessibility : public platform::Accessibility {
 public:
  // Only a reference is kept: `inner` must outlive this object.
  explicit RecordingAccessibility(platform::Accessibility& inner) : inner_(inner) {}

  // One line per call: "<call> <element> [<attribute>]", e.g. "read 11/0 AXChildren".
  std::vector<std::string> calls;

  bool isProcessTrusted() override { return inner_.isProcessTrusted(); }
  void promptForTrust() override { inner_.promptForTrust(); }
  platform::Element applicationElement(std::int32_t pid) override {
    return inner_.applicationElement(pid);
  }
  platform::AXResult copyAttributeValue(const platform::Element& e,
                                        const std::string& attribute) override {
    note("read", e, attribute);
    return inner_.copyAttributeValue(e, attribute);
  }
  platform::AXResult copyMultipleAttributeValues(
      const platform::Element& e, const std::vector<std::string>& attributes) override {
    // Only the number of attributes is kept, not their names: a request for three attributes of
    // 11/0 reads "batch 11/0 3".
    note("batch", e, std::to_string(attributes.size()));
    return inner_.copyMultipleAttributeValues(e, attributes);
  }
  platform::AXResult copyActionNames(const platform::Element& e) override {
    note("actions", e, "");
    return inner_.copyActionNames(e);
  }
  platform::AXFlagResult isAttributeSettable(const platform::Element& e,
                                             const std::string& attribute) override {
    note("settable", e, attribute);
    return inner_.isAttributeSettable(e, attribute);
  }
  std::int32_t setAttributeValue(const platform::Element& e, const std::string& attribute,
                                 const platform::Value& value) override {
    // The value is not part of the line, so a test that cares about it has to check the resulting
    // state.
    note("set", e, attribute);
    return inner_.setAttributeValue(e, attribute, value);
  }
  std::int32_t performAction(const platform::Element& e, const std::string& action) override {
    note("perform", e, action);
    return inner_.performAction(e, action);
  }
  platform::AXWindowIdResult windowId(const platform::Element& window) override {
    note("windowId", window, "");
    return inner_.windowId(window);
  }

 private:
  void note(const char* call, const platform::Element& e, const std::string& detail) {
    std::string line = std::string(call) + " " + elementName(e);
    // Without a detail the line ends after the element, with no trailing space: "actions 11/0".
    if (!detail.empty()) line += " " + detail;
    calls.push_back(std::move(line));
  }
  platform::Accessibility& inner_;
};

class RecordingPlatform : public platform::Platform {
 public:
  // `inner` must not be null, since it is dereferenced here. The accessibility is taken from the
  // member because the parameter has already been moved from.
  explicit RecordingPlatform(std::unique_ptr<platform::Platform> inner)
      : inner_(std::move(inner)), accessibility_(inner_->accessibility()) {}

  // The one service that is replaced; the others come straight from the inner platform and leave
  // no lines.
  platform::Accessibility& accessibility() override { return accessibility_; }
  platform::InputEvents& input() override { return inner_->input(); }
  platform::WindowServer& windowServer() override { return inner_->windowServer(); }
  platform::Keyboard& keyboard() override { return inner_->keyboard(); }
  platform::Workspace& workspace() override { return inner_->workspace(); }
  platform::Clock& clock() override { return inner_->clock(); }
  void beginRequest() override { inner_->beginRequest(); }
  void cancelRequest() override { inner_->cancelRequest(); }

  // The list is mutable, so a test can clear the lines of its setup before the step it checks.
  std::vector<std::string>& calls() { return accessibility_.calls; }

  // For SimFixture's wrapper parameter.
  static std::unique_ptr<platform::Platform> wrap(platform::sim::SimPlatform&,
                                                  std::unique_ptr<platform::Platform> inner) {
    return std::make_unique<RecordingPlatform>(std::move(inner));
  }

 private:
  // Must stay declared before accessibility_, which is initialised from it and refers into it;
  // destruction then runs in the reverse order.
  std::unique_ptr<platform::Platform> inner_;
  RecordingAccessibility accessibility_;
};

// A SimTest whose desktop sits behind a RecordingPlatform.
class RecordedSimTest : public SimTest {
 protected:
  void loadRecorded(std::string_view sceneJson) {
    // Destroys the previous fixture before the next is built; assignment alone would have both
    // alive during construction.
    fixture_.reset();
    fixture_ = std::make_unique<SimFixture>(sceneJson, &RecordingPlatform::wrap);
  }
  // Throws std::bad_cast when the current platform is not a RecordingPlatform. The reference
  // belongs to the current fixture, so fetch it again after another loadRecorded.
  std::vector<std::string>& calls() { return dynamic_cast<RecordingPlatform&>(platform()).calls(); }
};

}  // namespace drivane::testing
