#include "platform/atspi/atspi_roles.h"

#include <atspi/atspi-constants.h>

#include <algorithm>

#include "platform/ax_names.h"

namespace drivane::platform::atspi {
namespace {

struct RoleRow {
  AtspiRole atspi;
  const char* role;
  const char* subrole;
};

// One row per AT-SPI role that has an equivalent; every other role is a plain group.
constexpr RoleRow kRoles[] = {
    {ATSPI_ROLE_APPLICATION, kAXApplicationRole, ""},
    // Top-level windows: frames are standard windows, dialogs and alerts are dialogs; popups
    // (menus, combo lists, tooltips) are windows of no standard kind.
    {ATSPI_ROLE_FRAME, kAXWindowRole, kAXStandardWindowSubrole},
    {ATSPI_ROLE_DIALOG, kAXWindowRole, "AXDialog"},
    {ATSPI_ROLE_ALERT, kAXWindowRole, "AXDialog"},
    {ATSPI_ROLE_FILE_CHOOSER, kAXWindowRole, "AXDialog"},
    {ATSPI_ROLE_WINDOW, kAXWindowRole, ""},
    {ATSPI_ROLE_PUSH_BUTTON, kAXButtonRole, ""},
    {ATSPI_ROLE_PUSH_BUTTON_MENU, kAXMenuButtonRole, ""},
    // A two-state button; GtkSwitch is one too and is told apart by its action (see axRole).
    {ATSPI_ROLE_TOGGLE_BUTTON, kAXCheckBoxRole, "AXToggle"},
    {ATSPI_ROLE_CHECK_BOX, kAXCheckBoxRole, ""},
    {ATSPI_ROLE_RADIO_BUTTON, kAXRadioButtonRole, ""},
    {ATSPI_ROLE_PAGE_TAB, kAXRadioButtonRole, kAXTabButtonSubrole},
    {ATSPI_ROLE_PAGE_TAB_LIST, kAXTabGroupRole, ""},
    {ATSPI_ROLE_LINK, kAXLinkRole, ""},
    {ATSPI_ROLE_ENTRY, kAXTextFieldRole, ""},
    {ATSPI_ROLE_EDITBAR, kAXTextFieldRole, ""},
    // A password entry: its text reads as bullets, and nothing is ever typed into it.
    {ATSPI_ROLE_PASSWORD_TEXT, kAXTextFieldRole, kAXSecureTextFieldSubrole},
    // Single-line text is a field, multi-line text an area (see axRole).
    {ATSPI_ROLE_TEXT, kAXTextAreaRole, ""},
    {ATSPI_ROLE_TERMINAL, kAXTextAreaRole, ""},
    {ATSPI_ROLE_DOCUMENT_TEXT, kAXTextAreaRole, ""},
    {ATSPI_ROLE_DOCUMENT_WEB, kAXWebAreaRole, ""},
    {ATSPI_ROLE_DOCUMENT_FRAME, kAXWebAreaRole, ""},
    {ATSPI_ROLE_SPIN_BUTTON, kAXIncrementorRole, ""},
    // A combo box shows a choice in a pop-up list; an editable one is a combo box proper (see
    // axRole).
    {ATSPI_ROLE_COMBO_BOX, kAXPopUpButtonRole, ""},
    {ATSPI_ROLE_SLIDER, kAXSliderRole, ""},
    {ATSPI_ROLE_SCROLL_BAR, "AXScrollBar", ""},
    {ATSPI_ROLE_PROGRESS_BAR, kAXProgressIndicatorRole, ""},
    {ATSPI_ROLE_LEVEL_BAR, "AXLevelIndicator", ""},
    {ATSPI_ROLE_LABEL, kAXStaticTextRole, ""},
    {ATSPI_ROLE_STATIC, kAXStaticTextRole, ""},
    {ATSPI_ROLE_CAPTION, kAXStaticTextRole, ""},
    {ATSPI_ROLE_ACCELERATOR_LABEL, kAXStaticTextRole, ""},
    {ATSPI_ROLE_PARAGRAPH, kAXStaticTextRole, ""},
    {ATSPI_ROLE_HEADING, kAXHeadingRole, ""},
    {ATSPI_ROLE_IMAGE, kAXImageRole, ""},
    {ATSPI_ROLE_ICON, kAXImageRole, ""},
    {ATSPI_ROLE_ANIMATION, kAXImageRole, ""},
    {ATSPI_ROLE_MENU_BAR, kAXMenuBarRole, ""},
    {ATSPI_ROLE_MENU, "AXMenu", ""},
    {ATSPI_ROLE_POPUP_MENU, "AXMenu", ""},
    {ATSPI_ROLE_MENU_ITEM, kAXMenuItemRole, ""},
    {ATSPI_ROLE_CHECK_MENU_ITEM, kAXMenuItemRole, ""},
    {ATSPI_ROLE_RADIO_MENU_ITEM, kAXMenuItemRole, ""},
    {ATSPI_ROLE_TEAROFF_MENU_ITEM, kAXMenuItemRole, ""},
    {ATSPI_ROLE_LIST, kAXListRole, ""},
    {ATSPI_ROLE_LIST_BOX, kAXListRole, ""},
    {ATSPI_ROLE_TABLE, kAXTableRole, ""},
    {ATSPI_ROLE_TREE, kAXOutlineRole, ""},
    {ATSPI_ROLE_TREE_TABLE, kAXOutlineRole, ""},
    {ATSPI_ROLE_LIST_ITEM, kAXRowRole, ""},
    {ATSPI_ROLE_TABLE_ROW, kAXRowRole, ""},
    {ATSPI_ROLE_TREE_ITEM, kAXRowRole, ""},
    {ATSPI_ROLE_TABLE_CELL, kAXCellRole, ""},
    {ATSPI_ROLE_COLUMN_HEADER, kAXCellRole, ""},
    {ATSPI_ROLE_TABLE_COLUMN_HEADER, kAXCellRole, ""},
    {ATSPI_ROLE_ROW_HEADER, kAXCellRole, ""},
    {ATSPI_ROLE_TABLE_ROW_HEADER, kAXCellRole, ""},
    {ATSPI_ROLE_TOOL_BAR, kAXToolbarRole, ""},
    {ATSPI_ROLE_SCROLL_PANE, kAXScrollAreaRole, ""},
    {ATSPI_ROLE_SPLIT_PANE, kAXSplitGroupRole, ""},
    {ATSPI_ROLE_SEPARATOR, "AXSplitter", ""},
    {ATSPI_ROLE_TOOL_TIP, "AXHelpTag", ""},
    {ATSPI_ROLE_UNKNOWN, "AXUnknown", ""},
    {ATSPI_ROLE_INVALID, "AXUnknown", ""},
};

}  // namespace

bool hasState(AtspiStates states, int state) {
  return state >= 0 && state < 64 && (states >> state & 1U) != 0;
}

AXRoleNames axRole(std::uint32_t atspiRole, AtspiStates states,
                   const std::vector<std::string>& actions) {
  for (const RoleRow& row : kRoles) {
    if (static_cast<std::uint32_t>(row.atspi) != atspiRole) continue;
    if (row.atspi == ATSPI_ROLE_TOGGLE_BUTTON &&
        std::find(actions.begin(), actions.end(), "toggle") != actions.end()) {
      return {kAXCheckBoxRole, kAXSwitchSubrole};
    }
    if (row.atspi == ATSPI_ROLE_TEXT && hasState(states, ATSPI_STATE_SINGLE_LINE)) {
      return {kAXTextFieldRole, ""};
    }
    if (row.atspi == ATSPI_ROLE_COMBO_BOX && hasState(states, ATSPI_STATE_EDITABLE)) {
      return {kAXComboBoxRole, ""};
    }
    return {row.role, row.subrole};
  }
  return {kAXGroupRole, ""};
}

bool valueIsText(std::uint32_t atspiRole) {
  switch (atspiRole) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_EDITBAR:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_TERMINAL:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_PASSWORD_TEXT:
      return true;
    default:
      return false;
  }
}

bool valueIsChecked(std::uint32_t atspiRole) {
  switch (atspiRole) {
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
      return true;
    default:
      return false;
  }
}

bool isWindowRole(std::uint32_t atspiRole) {
  switch (atspiRole) {
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_WINDOW:
      return true;
    default:
      return false;
  }
}

std::optional<std::string> axAction(const std::string& atspiAction, std::uint32_t atspiRole) {
  // "activate" on a text entry submits it (Enter), which is a confirmation, not a press.
  if (atspiAction == "activate" && valueIsText(atspiRole)) return std::string(kAXConfirmAction);
  if (atspiAction == "click" || atspiAction == "press" || atspiAction == "activate" ||
      atspiAction == "toggle" || atspiAction == "jump") {
    return std::string(kAXPressAction);
  }
  if (atspiAction == "menu" || atspiAction == "popup" || atspiAction == "showmenu") {
    return std::string(kAXShowMenuAction);
  }
  if (atspiAction == "increment") return std::string(kAXIncrementAction);
  if (atspiAction == "decrement") return std::string(kAXDecrementAction);
  return std::nullopt;
}

AtspiStates toolkitStates(const std::string& toolkit, AtspiStates states) {
  // GTK 4 implements AT-SPI itself and names itself "GTK"; GTK 3 goes through ATK's bridge,
  // which names it "gtk" and reports showing faithfully.
  const bool gtk4 = toolkit == "GTK" || toolkit.rfind("GTK 4.", 0) == 0;
  if (gtk4 && hasState(states, ATSPI_STATE_VISIBLE)) {
    states |= AtspiStates{1} << ATSPI_STATE_SHOWING;
  }
  return states;
}

}  // namespace drivane::platform::atspi
