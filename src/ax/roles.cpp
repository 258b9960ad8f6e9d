/*
 * Turns a platform role and subrole into one short name in stages, where the first match wins:
 * subrole tests, then a fixed table, then a name derived from the role's own text. isTextInput()
 * takes that short name, not the platform role, so its literals must stay in step with the names
 * produced here.
 */
#include "ax/roles.h"

#include <string>
#include <unordered_map>

#include "common/unicode.h"
#include "platform/ax_names.h"

namespace drivane::Roles {
namespace {

// Together with std::equal_to<>, is_transparent lets find() take a string_view directly; without
// either, each lookup would have to build a std::string.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using RoleMap = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

// Built once on first use (a thread-safe local static) and only read afterwards.
const RoleMap& map() {
  // Several platform roles may share a short name, but keys must differ: a repeated key is dropped
  // silently.
  static const RoleMap table = {
      {platform::kAXButtonRole, "button"},
      {platform::kAXMenuButtonRole, "button"},
      {platform::kAXDisclosureTriangleRole, "button"},
      {platform::kAXLinkRole, "link"},
      {platform::kAXTextFieldRole, "textfield"},
      {platform::kAXTextAreaRole, "textarea"},
      {platform::kAXSearchFieldRole, "textfield"},
      {platform::kAXCheckBoxRole, "checkbox"},
      {platform::kAXRadioButtonRole, "radio"},
      {platform::kAXMenuItemRole, "menuitem"},
      {platform::kAXPopUpButtonRole, "combobox"},
      {platform::kAXComboBoxRole, "combobox"},
      {platform::kAXTabGroupRole, "tablist"},
      {platform::kAXListRole, "list"},
      {platform::kAXTableRole, "list"},
      {platform::kAXOutlineRole, "list"},
      {platform::kAXRowRole, "listitem"},
      {platform::kAXCellRole, "cell"},
      {platform::kAXSliderRole, "slider"},
      {platform::kAXStaticTextRole, "statictext"},
      {platform::kAXImageRole, "image"},
      {platform::kAXGroupRole, "group"},
      {platform::kAXScrollAreaRole, "scrollarea"},
      {platform::kAXWebAreaRole, "document"},
      {platform::kAXHeadingRole, "heading"},
      {platform::kAXToolbarRole, "toolbar"},
      {platform::kAXSplitGroupRole, "group"},
      {platform::kAXWindowRole, "window"},
      {platform::kAXSheetRole, "dialog"},
      {platform::kAXIncrementorRole, "spinbutton"},
      {platform::kAXSwitchRole, "switch"},
      {platform::kAXProgressIndicatorRole, "progressbar"},
  };
  return table;
}

}  // namespace

std::string normalise(std::string_view role, std::string_view subrole) {
  // Subroles outrank the table, so a radio button with the tab subrole gives "tab", not "radio".
  if (subrole == platform::kAXTabButtonSubrole) return "tab";
  if (subrole == platform::kAXSwitchSubrole) return "switch";
  if (subrole == platform::kAXSearchFieldSubrole || subrole == platform::kAXSecureTextFieldSubrole)
    return "textfield";
  const RoleMap& table = map();
  if (auto found = table.find(role); found != table.end()) return found->second;

  std::string stripped;
  stripped.reserve(role.size());
  // Removes "AX" wherever it occurs, in a single pass: "AXFooAXBar" becomes "FooBar", then
  // "foobar". Near the end compare() sees just the characters left, so a final lone "A" is kept.
  for (std::size_t i = 0; i < role.size();) {
    if (role.compare(i, 2, "AX") == 0) {
      i += 2;
    } else {
      stripped += role[i++];
    }
  }
  return Unicode::toLower(stripped);
}

// The match is exact and case-sensitive. "combobox" also covers pop-up buttons, which the table
// gives the same name.
bool isTextInput(std::string_view role) {
  return role == "textfield" || role == "textarea" || role == "combobox";
}

}  // namespace drivane::Roles
