#include "platform/atspi/key_table.h"

#include <array>
#include <string>

namespace drivane::platform::atspi {
namespace {

class TableLayout : public KeyLayout {
 public:
  explicit TableLayout(std::array<std::u16string, 128> texts) : texts_(std::move(texts)) {}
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

std::shared_ptr<const KeyLayout> keyTable(
    const std::function<std::uint32_t(std::uint16_t virtualKey)>& characterOf) {
  std::array<std::u16string, 128> texts;
  bool any = false;
  for (std::uint16_t code = 0; code < texts.size(); ++code) {
    texts[code] = utf16(characterOf(code));
    any = any || !texts[code].empty();
  }
  if (!any) return nullptr;
  return std::make_shared<TableLayout>(std::move(texts));
}

}  // namespace drivane::platform::atspi
