/*
 * Builds a table of 128 entries for a US keyboard from a list of rows, each pairing a key code
 * with one UTF-16 unit. usAnsiLayout writes each row's text into the entry at that row's code, so
 * the result is looked up by key code, and a code with no row keeps a default entry. Each row
 * gives a single text; none speaks of modifiers such as Shift.
 */
#include "platform/sim/us_layout.h"

#include "platform/event_codes.h"

namespace drivane::platform::sim {
namespace {

// Function keys all type the function-key character; arrows and navigation keys type their
// control characters; modifier keys type nothing.
constexpr char16_t kFunctionKey = 0x10;

struct Row {
  std::uint16_t code;
  char16_t text;
};

// The order of rows has no effect, but each code should appear once, as a later row would
// overwrite an earlier one. Texts do repeat: codes 18 and 83 both give "1", so a text does not
// lead back to a single key.
constexpr Row kRows[] = {
    {kVK_ANSI_A, u'a'},
    {1, u's'},
    {2, u'd'},
    {3, u'f'},
    {4, u'h'},
    {5, u'g'},
    {6, u'z'},
    {7, u'x'},
    {8, u'c'},
    {9, u'v'},
    {10, u'\u00a7'},
    {11, u'b'},
    {12, u'q'},
    {13, u'w'},
    {14, u'e'},
    {15, u'r'},
    {16, u'y'},
    {17, u't'},
    {18, u'1'},
    {19, u'2'},
    {20, u'3'},
    {21, u'4'},
    {22, u'6'},
    {23, u'5'},
    {24, u'='},
    {25, u'9'},
    {26, u'7'},
    {27, u'-'},
    {28, u'8'},
    {29, u'0'},
    {30, u']'},
    {31, u'o'},
    {32, u'u'},
    {33, u'['},
    {34, u'i'},
    {35, u'p'},
    {kVK_Return, u'\r'},
    {37, u'l'},
    {38, u'j'},
    {39, u'\''},
    {40, u'k'},
    {41, u';'},
    {42, u'\\'},
    {43, u','},
    {44, u'/'},
    {45, u'n'},
    {46, u'm'},
    {47, u'.'},
    {kVK_Tab, u'\t'},
    {kVK_Space, u' '},
    {50, u'`'},
    {kVK_Delete, u'\b'},
    {52, 0x03},
    {kVK_Escape, 0x1b},
    {64, kFunctionKey},
    {65, u'.'},
    {67, u'*'},
    {69, u'+'},
    {71, 0x1b},
    {75, u'/'},
    {76, 0x03},
    {78, u'-'},
    {79, kFunctionKey},
    {80, kFunctionKey},
    {81, u'='},
    {82, u'0'},
    {83, u'1'},
    {84, u'2'},
    {85, u'3'},
    {86, u'4'},
    {87, u'5'},
    {88, u'6'},
    {89, u'7'},
    {90, kFunctionKey},
    {91, u'8'},
    {92, u'9'},
    {kVK_F5, kFunctionKey},
    {kVK_F6, kFunctionKey},
    {kVK_F7, kFunctionKey},
    {kVK_F3, kFunctionKey},
    {kVK_F8, kFunctionKey},
    {kVK_F9, kFunctionKey},
    {kVK_F11, kFunctionKey},
    {105, kFunctionKey},
    {106, kFunctionKey},
    {107, kFunctionKey},
    {kVK_F10, kFunctionKey},
    {kVK_F12, kFunctionKey},
    {113, kFunctionKey},
    {114, 0x05},
    {kVK_Home, 0x01},
    {kVK_PageUp, 0x0b},
    {kVK_ForwardDelete, 0x7f},
    {kVK_F4, kFunctionKey},
    {kVK_End, 0x04},
    {kVK_F2, kFunctionKey},
    {kVK_PageDown, 0x0c},
    {kVK_F1, kFunctionKey},
    {kVK_LeftArrow, 0x1c},
    {kVK_RightArrow, 0x1d},
    {kVK_DownArrow, 0x1f},
    {kVK_UpArrow, 0x1e},
};

}  // namespace

std::vector<TableLayout::Entry> usAnsiLayout() {
  std::vector<TableLayout::Entry> entries(128);
  // The code is used as an index without a bounds check, so a row's code must stay below 128.
  for (const Row& row : kRows) entries[row.code].text = std::u16string(1, row.text);
  return entries;
}

}  // namespace drivane::platform::sim
