#include "platform/x11/x11_keyboard.h"

#include <X11/XKBlib.h>
#include <atspi/atspi-constants.h>
#include <xkbcommon/xkbcommon.h>

#include <array>

#include "platform/atspi/mac_keycodes.h"

namespace drivane::platform::x11 {
namespace {

// The text of each virtual key code, read from the keymap once per request for a layout.
class X11Layout : public KeyLayout {
 public:
  explicit X11Layout(std::array<std::u16string, 128> texts) : texts_(std::move(texts)) {}
  KeyTranslation translate(std::uint16_t keyCode) const override {
    if (keyCode >= texts_.size()) return {-50, {}};  // paramErr
    return {0, texts_[keyCode]};
  }

 private:
  std::array<std::u16string, 128> texts_;
};

std::u16string utf16(std::uint32_t character) {
  if (character == 0) return {};
  if (character < 0x10000) return std::u16string(1, static_cast<char16_t>(character));
  character -= 0x10000;
  return {static_cast<char16_t>(0xD800 + (character >> 10)),
          static_cast<char16_t>(0xDC00 + (character & 0x3FF))};
}

}  // namespace

std::shared_ptr<const KeyLayout> X11Keyboard::currentLayout() {
  std::lock_guard guard(x_.lock());
  std::array<std::u16string, 128> texts;
  bool any = false;
  for (std::uint16_t code = 0; code < texts.size(); ++code) {
    std::optional<std::uint8_t> x = atspi::xKeycode(code);
    if (!x) continue;
    // The first group's plain level.
    KeySym symbol = XkbKeycodeToKeysym(x_.get(), *x, 0, 0);
    if (symbol == NoSymbol) continue;
    texts[code] = utf16(xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(symbol)));
    any = any || !texts[code].empty();
  }
  if (!any) return nullptr;
  return std::make_shared<X11Layout>(std::move(texts));
}

bool X11Keyboard::secureInputEnabled() {
  // The focused element of the active window's application, when it is a password entry.
  Window active = windows_.activeWindow();
  if (active == 0) return false;
  std::int32_t pid = windows_.pidOf(active);
  if (pid == 0) return false;
  return accessibility_.passwordHasFocus(pid);
}

}  // namespace drivane::platform::x11
