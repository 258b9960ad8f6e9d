// The accessibility vocabulary: attribute, role, subrole and action names as the accessibility
// interface spells them. The core asks for them and the backends answer to them, so each name
// is written here once and nowhere else.
//
// The constants carry the names of the macOS constants that hold the same strings. Names that
// macOS uses both as a role and as a subrole (or as a role and an attribute) are one string
// under two constants.
#pragma once

namespace drivane::platform {

// --- Attributes

inline constexpr char kAXRoleAttribute[] = "AXRole";
inline constexpr char kAXSubroleAttribute[] = "AXSubrole";
inline constexpr char kAXTitleAttribute[] = "AXTitle";
inline constexpr char kAXDescriptionAttribute[] = "AXDescription";
inline constexpr char kAXHelpAttribute[] = "AXHelp";
inline constexpr char kAXIdentifierAttribute[] = "AXIdentifier";
inline constexpr char kAXValueAttribute[] = "AXValue";
inline constexpr char kAXMinValueAttribute[] = "AXMinValue";
inline constexpr char kAXMaxValueAttribute[] = "AXMaxValue";
inline constexpr char kAXPlaceholderValueAttribute[] = "AXPlaceholderValue";
inline constexpr char kAXFocusedAttribute[] = "AXFocused";
inline constexpr char kAXEnabledAttribute[] = "AXEnabled";
inline constexpr char kAXSelectedAttribute[] = "AXSelected";
inline constexpr char kAXExpandedAttribute[] = "AXExpanded";
inline constexpr char kAXPositionAttribute[] = "AXPosition";
inline constexpr char kAXSizeAttribute[] = "AXSize";
inline constexpr char kAXChildrenAttribute[] = "AXChildren";
inline constexpr char kAXParentAttribute[] = "AXParent";
inline constexpr char kAXWindowAttribute[] = "AXWindow";
inline constexpr char kAXTopLevelUIElementAttribute[] = "AXTopLevelUIElement";
inline constexpr char kAXSelectedTextAttribute[] = "AXSelectedText";
// The selection of a text element: a range of UTF-16 units (an empty range is the caret).
inline constexpr char kAXSelectedTextRangeAttribute[] = "AXSelectedTextRange";
// Windows.
inline constexpr char kAXMinimizedAttribute[] = "AXMinimized";
inline constexpr char kAXMainAttribute[] = "AXMain";
// The application element.
inline constexpr char kAXWindowsAttribute[] = "AXWindows";
inline constexpr char kAXFocusedWindowAttribute[] = "AXFocusedWindow";
inline constexpr char kAXFocusedUIElementAttribute[] = "AXFocusedUIElement";
inline constexpr char kAXFrontmostAttribute[] = "AXFrontmost";
// Asks Chromium- and Electron-based applications to build their accessibility tree. Not a
// system constant: those toolkits define it.
inline constexpr char kAXManualAccessibilityAttribute[] = "AXManualAccessibility";

// --- Roles

inline constexpr char kAXApplicationRole[] = "AXApplication";
inline constexpr const auto& kAXWindowRole = kAXWindowAttribute;  // "AXWindow"
inline constexpr char kAXSheetRole[] = "AXSheet";
inline constexpr char kAXButtonRole[] = "AXButton";
inline constexpr char kAXMenuButtonRole[] = "AXMenuButton";
inline constexpr char kAXPopUpButtonRole[] = "AXPopUpButton";
inline constexpr char kAXDisclosureTriangleRole[] = "AXDisclosureTriangle";
inline constexpr char kAXLinkRole[] = "AXLink";
inline constexpr char kAXCheckBoxRole[] = "AXCheckBox";
inline constexpr char kAXRadioButtonRole[] = "AXRadioButton";
inline constexpr char kAXTextFieldRole[] = "AXTextField";
inline constexpr char kAXTextAreaRole[] = "AXTextArea";
inline constexpr char kAXComboBoxRole[] = "AXComboBox";
inline constexpr char kAXSliderRole[] = "AXSlider";
inline constexpr char kAXIncrementorRole[] = "AXIncrementor";
inline constexpr char kAXProgressIndicatorRole[] = "AXProgressIndicator";
inline constexpr char kAXStaticTextRole[] = "AXStaticText";
inline constexpr char kAXHeadingRole[] = "AXHeading";
inline constexpr char kAXImageRole[] = "AXImage";
inline constexpr char kAXGroupRole[] = "AXGroup";
inline constexpr char kAXSplitGroupRole[] = "AXSplitGroup";
inline constexpr char kAXScrollAreaRole[] = "AXScrollArea";
inline constexpr char kAXWebAreaRole[] = "AXWebArea";
inline constexpr char kAXToolbarRole[] = "AXToolbar";
inline constexpr char kAXTabGroupRole[] = "AXTabGroup";
inline constexpr char kAXListRole[] = "AXList";
inline constexpr char kAXTableRole[] = "AXTable";
inline constexpr char kAXOutlineRole[] = "AXOutline";
inline constexpr char kAXRowRole[] = "AXRow";
inline constexpr char kAXCellRole[] = "AXCell";
inline constexpr char kAXMenuBarRole[] = "AXMenuBar";
inline constexpr char kAXMenuItemRole[] = "AXMenuItem";

// --- Subroles

inline constexpr char kAXStandardWindowSubrole[] = "AXStandardWindow";
inline constexpr char kAXSecureTextFieldSubrole[] = "AXSecureTextField";
inline constexpr char kAXSearchFieldSubrole[] = "AXSearchField";
inline constexpr char kAXSwitchSubrole[] = "AXSwitch";
inline constexpr char kAXTabButtonSubrole[] = "AXTabButton";
// Some toolkits report these two as roles of their own.
inline constexpr const auto& kAXSearchFieldRole = kAXSearchFieldSubrole;  // "AXSearchField"
inline constexpr const auto& kAXSwitchRole = kAXSwitchSubrole;            // "AXSwitch"

// --- Actions

inline constexpr char kAXPressAction[] = "AXPress";
inline constexpr char kAXShowMenuAction[] = "AXShowMenu";
inline constexpr char kAXScrollToVisibleAction[] = "AXScrollToVisible";
inline constexpr char kAXRaiseAction[] = "AXRaise";
inline constexpr char kAXIncrementAction[] = "AXIncrement";
inline constexpr char kAXDecrementAction[] = "AXDecrement";
inline constexpr char kAXConfirmAction[] = "AXConfirm";

}  // namespace drivane::platform
