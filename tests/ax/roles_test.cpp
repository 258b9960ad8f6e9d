// Short role names: subroles first, then the table, then the stripped and lower-cased role.
#include "ax/roles.h"

#include <gtest/gtest.h>

namespace drivane {
namespace {

struct RoleCase {
  const char* role;
  const char* subrole;
  const char* expected;
};

// The subrole is empty in every row, so the role alone decides. Rows such as AXButton would give
// the same name by stripping and lower-casing; rows such as AXRow, which becomes "listitem", pass
// only through the table.
TEST(RolesTest, NormalisesEveryKnownRole) {
  const RoleCase cases[] = {
      {"AXButton", "", "button"},
      {"AXMenuButton", "", "button"},
      {"AXDisclosureTriangle", "", "button"},
      {"AXLink", "", "link"},
      {"AXTextField", "", "textfield"},
      {"AXTextArea", "", "textarea"},
      {"AXSearchField", "", "textfield"},
      {"AXCheckBox", "", "checkbox"},
      {"AXRadioButton", "", "radio"},
      {"AXMenuItem", "", "menuitem"},
      {"AXPopUpButton", "", "combobox"},
      {"AXComboBox", "", "combobox"},
      {"AXTabGroup", "", "tablist"},
      {"AXList", "", "list"},
      {"AXTable", "", "list"},
      {"AXOutline", "", "list"},
      {"AXRow", "", "listitem"},
      {"AXCell", "", "cell"},
      {"AXSlider", "", "slider"},
      {"AXStaticText", "", "statictext"},
      {"AXImage", "", "image"},
      {"AXGroup", "", "group"},
      {"AXScrollArea", "", "scrollarea"},
      {"AXWebArea", "", "document"},
      {"AXHeading", "", "heading"},
      {"AXToolbar", "", "toolbar"},
      {"AXSplitGroup", "", "group"},
      {"AXWindow", "", "window"},
      {"AXSheet", "", "dialog"},
      {"AXIncrementor", "", "spinbutton"},
      {"AXSwitch", "", "switch"},
      {"AXProgressIndicator", "", "progressbar"},
  };
  for (const RoleCase& c : cases) {
    SCOPED_TRACE(c.role);
    EXPECT_EQ(Roles::normalise(c.role, c.subrole), c.expected);
  }
}

// "AAXX" shows that the removal is a single pass: taking out the middle "AX" joins the outer
// letters to a new "AX", which stays and becomes "ax". AXSecureTextField gives "textfield" as a
// subrole but "securetextfield" as a role. Lower-casing covers more than ASCII and can lengthen
// the text: U+0130 becomes "i" plus U+0307.
TEST(RolesTest, SubrolesDecideBeforeTheTableAndFallbackStripsAndLowerCases) {
  const RoleCase cases[] = {
      // Subroles first.
      {"AXRadioButton", "AXTabButton", "tab"},
      {"AXCheckBox", "AXSwitch", "switch"},
      {"AXTextField", "AXSecureTextField", "textfield"},
      {"AXTextField", "AXSearchField", "textfield"},
      {"AXGroup", "AXSecureTextField", "textfield"},
      {"", "AXTabButton", "tab"},
      // Other subroles change nothing.
      {"AXButton", "AXCloseButton", "button"},
      {"AXWindow", "AXStandardWindow", "window"},
      // Keys match exactly.
      {"axbutton", "", "axbutton"},
      {"AXButton ", "", "button "},
      // Outside the table: every "AX" removed, then lower-cased.
      {"AXSecureTextField", "", "securetextfield"},
      {"AXUnknown", "", "unknown"},
      {"AXDateFieldAX", "", "datefield"},
      {"AAXX", "", "ax"},
      {"MyRole", "", "myrole"},
      {"AX\u00c9cran", "", "\u00e9cran"},
      {"AXIcon\u0130", "", "iconi\u0307"},
      {"", "", ""},
      {"AX", "", ""},
  };
  for (const RoleCase& c : cases) {
    // The first part is made a std::string because two character pointers cannot be added.
    SCOPED_TRACE(std::string(c.role) + " / " + c.subrole);
    EXPECT_EQ(Roles::normalise(c.role, c.subrole), c.expected);
  }
}

// isTextInput expects the short name that normalise returns, not the raw role.
TEST(RolesTest, TextInputsAreTextFieldsTextAreasAndComboBoxes) {
  for (const char* role : {"textfield", "textarea", "combobox"}) {
    SCOPED_TRACE(role);
    EXPECT_TRUE(Roles::isTextInput(role));
  }
  // The match is exact and case-sensitive. "securetextfield" is refused, so a secure field counts
  // as a text input only when its subrole has turned it into "textfield".
  for (const char* role : {"button", "", "TextField", "securetextfield", "statictext"}) {
    SCOPED_TRACE(role);
    EXPECT_FALSE(Roles::isTextInput(role));
  }
  // A pop-up button counts as a text input through its short role.
  EXPECT_TRUE(Roles::isTextInput(Roles::normalise("AXPopUpButton", "")));
}

}  // namespace
}  // namespace drivane
