// The accessibility area of the platform: trust, elements, attribute reads and writes, actions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ax_value.h"
#include "platform/element.h"

namespace drivane::platform {

// Every call may block until the target application answers or the platform gives up. No call
// throws: failures come back as status codes. Called from the worker thread only.
class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // Whether this process may use the accessibility interface (never prompts).
  virtual bool isProcessTrusted() = 0;
  // Asks the system to show its permission prompt when the process is not trusted. The prompt
  // does not wait for the user.
  virtual void promptForTrust() = 0;
  // What the user must install or enable for the process to be trusted, in one sentence, on a
  // desktop whose refusal the core's own text (macOS's settings) does not describe; empty where
  // it does.
  virtual std::string trustAdvice() { return {}; }

  // The element of a running application. Never fails; reads from it fail when there is no
  // such process.
  virtual Element applicationElement(std::int32_t pid) = 0;

  // One attribute. On success `value` is usually set (it may be absent: success, no value).
  virtual AXResult copyAttributeValue(const Element& element, const std::string& attribute) = 0;
  // Several attributes in one request to the application. On success `value` is an array with
  // one entry per name, in order; an attribute that could not be read holds an AXErrorValue.
  virtual AXResult copyMultipleAttributeValues(const Element& element,
                                               const std::vector<std::string>& attributes) = 0;
  // The element's action names; on success usually an array of strings.
  virtual AXResult copyActionNames(const Element& element) = 0;
  virtual AXFlagResult isAttributeSettable(const Element& element,
                                           const std::string& attribute) = 0;
  virtual std::int32_t setAttributeValue(const Element& element, const std::string& attribute,
                                         const Value& value) = 0;
  virtual std::int32_t performAction(const Element& element, const std::string& action) = 0;
  // The window-server number of a window element (0 or an error when it has none).
  virtual AXWindowIdResult windowId(const Element& window) = 0;
};

}  // namespace drivane::platform
