// libFuzzer target: any input is scene text. Loading either succeeds or throws SceneError;
// a desktop that loads must answer a few calls of every area.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform_factory.h"
#include "platform/sim/sim_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace drivane::platform;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    sim::SimOptions options;
    options.source.label = "fuzz";
    auto desktop = sim::SimPlatform::fromText(text, options);
    Accessibility& ax = desktop->accessibility();
    for (const auto& app : desktop->workspace().runningApplications()) {
      AXResult windows = ax.copyAttributeValue(ax.applicationElement(app.pid), "AXWindows");
      if (windows.value && windows.value->is<ValueArray>()) {
        for (const auto& window : *windows.value->get<ValueArray>()) {
          if (const Element* element = window.get<Element>()) {
            ax.copyMultipleAttributeValues(*element, {"AXRole", "AXTitle", "AXChildren"});
            ax.windowId(*element);
            ax.performAction(*element, "AXRaise");
          }
        }
      }
    }
    if (auto list = desktop->windowServer().onScreenWindows()) {
      for (const auto& info : *list) {
        if (info.number) desktop->windowServer().captureWindowLegacy(*info.number);
      }
    }
    desktop->workspace().listDirectory("/Applications");
    desktop->workspace().resolveSymlinks("/Applications/../x/./y");
  } catch (const SceneError&) {
    // A clear refusal is the expected outcome for most inputs.
  }
  return 0;
}
