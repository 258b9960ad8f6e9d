#include "ax/roles.h"

#include <string>
#include <unordered_map>

#include "common/unicode.h"

namespace drivane::Roles {
namespace {

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using RoleMap = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

// Built once on first use (a thread-safe local static) and only read afterwards.
const RoleMap& map() {
  static const RoleMap table = {
      {"AXButton", "button"},
      {"AXMenuButton", "button"},
      {"AXDisclosureTriangle", "button"},
      {"AXLink", "link"},
      {"AXTextField", "textfield"},
      {"AXTextArea", "textarea"},
      {"AXSearchField", "textfield"},
      {"AXCheckBox", "checkbox"},
      {"AXRadioButton", "radio"},
      {"AXMenuItem", "menuitem"},
      {"AXPopUpButton", "combobox"},
      {"AXComboBox", "combobox"},
      {"AXTabGroup", "tablist"},
      {"AXList", "list"},
      {"AXTable", "list"},
      {"AXOutline", "list"},
      {"AXRow", "listitem"},
      {"AXCell", "cell"},
      {"AXSlider", "slider"},
      {"AXStaticText", "statictext"},
      {"AXImage", "image"},
      {"AXGroup", "group"},
      {"AXScrollArea", "scrollarea"},
      {"AXWebArea", "document"},
      {"AXHeading", "heading"},
      {"AXToolbar", "toolbar"},
      {"AXSplitGroup", "group"},
      {"AXWindow", "window"},
      {"AXSheet", "dialog"},
      {"AXIncrementor", "spinbutton"},
      {"AXSwitch", "switch"},
      {"AXProgressIndicator", "progressbar"},
  };
  return table;
}

}  // namespace

std::string normalise(std::string_view role, std::string_view subrole) {
  if (subrole == "AXTabButton") return "tab";
  if (subrole == "AXSwitch") return "switch";
  if (subrole == "AXSearchField" || subrole == "AXSecureTextField") return "textfield";
  const RoleMap& table = map();
  if (auto found = table.find(role); found != table.end()) return found->second;

  std::string stripped;
  stripped.reserve(role.size());
  for (std::size_t i = 0; i < role.size();) {
    if (role.compare(i, 2, "AX") == 0) {
      i += 2;
    } else {
      stripped += role[i++];
    }
  }
  return Unicode::toLower(stripped);
}

bool isTextInput(std::string_view role) {
  return role == "textfield" || role == "textarea" || role == "combobox";
}

}  // namespace drivane::Roles
