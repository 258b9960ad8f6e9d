// The accessibility area of the simulated desktop: reads straight from the model's nodes,
// writes and actions with their visible effects, every write and action logged.
#pragma once

#include "platform/accessibility.h"
#include "platform/sim/desktop.h"

namespace drivane::platform::sim {

class SimAccessibility : public Accessibility {
 public:
  explicit SimAccessibility(Desktop& desktop) : desktop_(desktop) {}

  bool isProcessTrusted() override;
  void promptForTrust() override;
  Element applicationElement(std::int32_t pid) override;
  AXResult copyAttributeValue(const Element& element, const std::string& attribute) override;
  AXResult copyMultipleAttributeValues(const Element& element,
                                       const std::vector<std::string>& attributes) override;
  AXResult copyActionNames(const Element& element) override;
  AXFlagResult isAttributeSettable(const Element& element, const std::string& attribute) override;
  std::int32_t setAttributeValue(const Element& element, const std::string& attribute,
                                 const Value& value) override;
  std::int32_t performAction(const Element& element, const std::string& action) override;
  AXWindowIdResult windowId(const Element& window) override;

 private:
  Desktop& desktop_;
};

}  // namespace drivane::platform::sim
