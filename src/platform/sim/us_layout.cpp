#include "platform/sim/us_layout.h"

namespace drivane::platform::sim {
namespace {

// Function keys all type the function-key character; arrows and navigation keys type their
// control characters; modifier keys type nothing.
constexpr char16_t kFunctionKey = 0x10;

struct Row {
  int code;
  char16_t text;
};

constexpr Row kRows[] = {
    {0, u'a'},           {1, u's'},           {2, u'd'},           {3, u'f'},
    {4, u'h'},           {5, u'g'},           {6, u'z'},           {7, u'x'},
    {8, u'c'},           {9, u'v'},           {10, u'\u00a7'},     {11, u'b'},
    {12, u'q'},          {13, u'w'},          {14, u'e'},          {15, u'r'},
    {16, u'y'},          {17, u't'},          {18, u'1'},          {19, u'2'},
    {20, u'3'},          {21, u'4'},          {22, u'6'},          {23, u'5'},
    {24, u'='},          {25, u'9'},          {26, u'7'},          {27, u'-'},
    {28, u'8'},          {29, u'0'},          {30, u']'},          {31, u'o'},
    {32, u'u'},          {33, u'['},          {34, u'i'},          {35, u'p'},
    {36, u'\r'},         {37, u'l'},          {38, u'j'},          {39, u'\''},
    {40, u'k'},          {41, u';'},          {42, u'\\'},         {43, u','},
    {44, u'/'},          {45, u'n'},          {46, u'm'},          {47, u'.'},
    {48, u'\t'},         {49, u' '},          {50, u'`'},          {51, u'\b'},
    {52, 0x03},          {53, 0x1b},          {64, kFunctionKey},  {65, u'.'},
    {67, u'*'},          {69, u'+'},          {71, 0x1b},          {75, u'/'},
    {76, 0x03},          {78, u'-'},          {79, kFunctionKey},  {80, kFunctionKey},
    {81, u'='},          {82, u'0'},          {83, u'1'},          {84, u'2'},
    {85, u'3'},          {86, u'4'},          {87, u'5'},          {88, u'6'},
    {89, u'7'},          {90, kFunctionKey},  {91, u'8'},          {92, u'9'},
    {96, kFunctionKey},  {97, kFunctionKey},  {98, kFunctionKey},  {99, kFunctionKey},
    {100, kFunctionKey}, {101, kFunctionKey}, {103, kFunctionKey}, {105, kFunctionKey},
    {106, kFunctionKey}, {107, kFunctionKey}, {109, kFunctionKey}, {111, kFunctionKey},
    {113, kFunctionKey}, {114, 0x05},         {115, 0x01},         {116, 0x0b},
    {117, 0x7f},         {118, kFunctionKey}, {119, 0x04},         {120, kFunctionKey},
    {121, 0x0c},         {122, kFunctionKey}, {123, 0x1c},         {124, 0x1d},
    {125, 0x1f},         {126, 0x1e},
};

}  // namespace

std::vector<TableLayout::Entry> usAnsiLayout() {
  std::vector<TableLayout::Entry> entries(128);
  for (const Row& row : kRows) entries[row.code].text = std::u16string(1, row.text);
  return entries;
}

}  // namespace drivane::platform::sim
