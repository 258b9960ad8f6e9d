#include "platform/x11/x11_input.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/sync.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "platform/atspi/mac_keycodes.h"
#include "platform/event_codes.h"

namespace drivane::platform::x11 {
namespace {

using Clock = std::chrono::steady_clock;

// Clients learn of a remapped key from a notification they handle before the key's event, but
// they rebuild their keymaps in their own time: the event waits that long.
constexpr auto kRemapSettle = std::chrono::milliseconds(30);
// How long a button event may wait for a window manager that holds the pointer frozen until it
// has handled the click.
constexpr auto kButtonSettle = std::chrono::milliseconds(250);
// How long key events wait for the target's window to take the focus.
constexpr auto kFocusSettle = std::chrono::milliseconds(500);

unsigned int xButton(std::uint32_t button) {
  switch (button) {
    case kCGMouseButtonLeft:
      return Button1;
    case kCGMouseButtonRight:
      return Button3;
    case kCGMouseButtonCenter:
      return Button2;
    default:
      // Further buttons follow the wheel's four.
      return button + 5;
  }
}

bool isDown(EventType type) {
  return type == EventType::LeftMouseDown || type == EventType::RightMouseDown ||
         type == EventType::OtherMouseDown;
}
bool isUp(EventType type) {
  return type == EventType::LeftMouseUp || type == EventType::RightMouseUp ||
         type == EventType::OtherMouseUp;
}

KeySym symbolOf(char32_t character) {
  // Half a character: nothing types it.
  if (character >= 0xD800 && character < 0xE000) return NoSymbol;
  switch (character) {
    case U'\n':
    case U'\r':
      return XK_Return;
    case U'\t':
      return XK_Tab;
    case U'\b':
      return XK_BackSpace;
    case 0x1B:
      return XK_Escape;
    default:
      return xkb_utf32_to_keysym(static_cast<std::uint32_t>(character));
  }
}

// The pixel that holds a point: the core checks points half-open against a window's frame, so
// a point inside it is in one of the window's pixels (rounding to the nearest would take x.5 on
// the right edge one pixel past it).
int pixelOf(double coordinate) {
  return static_cast<int>(std::floor(coordinate));
}

// The characters of UTF-16 units, each with the index of its first unit; a lone surrogate is a
// character of its own (which no key types).
std::vector<std::pair<char32_t, std::size_t>> characters(const std::u16string& units) {
  std::vector<std::pair<char32_t, std::size_t>> out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t character = units[i];
    const std::size_t at = i;
    if (character >= 0xD800 && character < 0xDC00 && i + 1 < units.size() &&
        units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      character = 0x10000 + ((character - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    out.emplace_back(character, at);
  }
  return out;
}

}  // namespace

X11Input::X11Input(XDisplay& display, X11Windows& windows, RepaintWatch* repaints)
    : x_(display), windows_(windows), repaints_(repaints) {
  std::lock_guard guard(x_.lock());
  XDisplayKeycodes(x_.get(), &minKeycode_, &maxKeycode_);
  readKeymap();
}

X11Input::~X11Input() {
  // Spare key codes go back to typing nothing.
  std::lock_guard guard(x_.lock());
  restoreSpareKeys();
}

void X11Input::readKeymap() {
  int count = maxKeycode_ - minKeycode_ + 1;
  int perCode = 0;
  KeySym* map = XGetKeyboardMapping(x_.get(), static_cast<KeyCode>(minKeycode_), count, &perCode);
  if (map == nullptr) return;
  symbolsPerKeycode_ = perCode;
  typable_.clear();
  std::vector<Slot> spare;
  for (int i = 0; i < count; ++i) {
    const KeySym* syms = map + static_cast<std::ptrdiff_t>(i) * perCode;
    auto code = static_cast<KeyCode>(minKeycode_ + i);
    bool empty = true;
    for (int level = 0; level < perCode; ++level) empty = empty && syms[level] == NoSymbol;
    if (empty) {
      spare.push_back({code, 0});
      continue;
    }
    // The first group's two levels: plain and shifted.
    for (int level = 0; level < std::min(perCode, 2); ++level) {
      if (syms[level] != NoSymbol && typable_.count(syms[level]) == 0) {
        typable_.emplace(syms[level], Pressed{code, level == 1});
      }
    }
  }
  XFree(map);
  if (slots_.empty()) slots_ = std::move(spare);
  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!xkb_ && XkbQueryExtension(x_.get(), &opcode, &event, &error, &major, &minor)) {
    xkb_.reset(XkbGetMap(x_.get(), XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
  }
}

void X11Input::assign(const std::vector<std::pair<Slot*, KeySym>>& changes) {
  if (changes.empty()) return;
  KeyCode low = 255;
  KeyCode high = 0;
  for (const auto& [slot, symbol] : changes) {
    low = std::min(low, slot->code);
    high = std::max(high, slot->code);
  }
  XErrorTrap trap(x_.get());
  // Read again first: the keymap may have changed since (another layout), and the keys between
  // the spare ones must go back exactly as the server has them now.
  if (xkb_ && XkbGetUpdatedMap(x_.get(), XkbKeyTypesMask | XkbKeySymsMask, xkb_.get()) != Success) {
    xkb_.reset();
  }
  std::vector<std::pair<Slot*, KeySym>> applied;
  if (xkb_ && xkb_->map != nullptr && xkb_->map->key_sym_map != nullptr) {
    // One change for the whole range: the keys between the spare ones are sent as the server
    // has them, so only the spare ones change, and the applications read the keymap once.
    for (const auto& [slot, symbol] : changes) {
      // A spare key that another program has given a symbol since is left to it, and no
      // longer counts as typing ours.
      if (XkbKeyNumSyms(xkb_.get(), slot->code) > 0 &&
          XkbKeySymsPtr(xkb_.get(), slot->code)[0] != slot->symbol) {
        slot->symbol = NoSymbol;
        continue;
      }
      XkbSymMapRec& key = xkb_->map->key_sym_map[slot->code];
      const int width = symbol == NoSymbol ? 0 : 1;
      KeySym* symbols = XkbResizeKeySyms(xkb_.get(), slot->code, width);
      if (symbols == nullptr) continue;
      applied.emplace_back(slot, symbol);
      key.kt_index[0] = XkbOneLevelIndex;
      key.group_info = static_cast<unsigned char>(XkbSetNumGroups(0, width));
      key.width = static_cast<unsigned char>(width);
      if (width > 0) symbols[0] = symbol;
    }
    XkbMapChangesRec request{};
    request.changed = XkbKeySymsMask;
    request.first_key_sym = low;
    request.num_key_syms = static_cast<unsigned char>(high - low + 1);
    XkbChangeMap(x_.get(), xkb_.get(), &request);
  } else if (symbolsPerKeycode_ > 0) {
    for (const auto& [slot, symbol] : changes) {
      std::vector<KeySym> syms(static_cast<std::size_t>(symbolsPerKeycode_), symbol);
      XChangeKeyboardMapping(x_.get(), slot->code, symbolsPerKeycode_, syms.data(), 1);
      applied.emplace_back(slot, symbol);
    }
  }
  trap.check();
  for (const auto& [slot, symbol] : applied) slot->symbol = symbol;
}

void X11Input::remapBatch(KeySym first, std::size_t from) {
  // The symbols wanted, in the order the text needs them.
  std::vector<KeySym> wanted{first};
  for (std::size_t i = from; i < text_.size() && wanted.size() < slots_.size(); ++i) {
    KeySym symbol = text_[i];
    if (symbol == NoSymbol || typable_.count(symbol) != 0) continue;
    if (std::find(wanted.begin(), wanted.end(), symbol) == wanted.end()) wanted.push_back(symbol);
  }
  // Spare codes that already type a wanted symbol keep it; the others take the rest.
  std::vector<Slot*> free;
  for (Slot& slot : slots_) {
    auto found = std::find(wanted.begin(), wanted.end(), slot.symbol);
    if (slot.symbol != NoSymbol && found != wanted.end()) {
      wanted.erase(found);
    } else {
      free.push_back(&slot);
    }
  }
  std::vector<std::pair<Slot*, KeySym>> changes;
  for (std::size_t i = 0; i < wanted.size() && i < free.size(); ++i) {
    changes.emplace_back(free[i], wanted[i]);
  }
  if (changes.empty()) return;
  assign(changes);
  std::this_thread::sleep_for(kRemapSettle);
}

void X11Input::restoreSpareKeys() {
  std::vector<std::pair<Slot*, KeySym>> changes;
  for (Slot& slot : slots_) {
    if (slot.symbol != NoSymbol) changes.emplace_back(&slot, NoSymbol);
  }
  assign(changes);
}

void X11Input::fakeKey(KeyCode code, bool press) {
  XTestFakeKeyEvent(x_.get(), code, press ? True : False, CurrentTime);
}

void X11Input::fakeButton(unsigned int button, bool press) {
  XTestFakeButtonEvent(x_.get(), button, press ? True : False, CurrentTime);
  XSync(x_.get(), False);
  if (button > 5) return;
  // A window manager may freeze the pointer on a press until it has looked at it; the next
  // event waits until the button's state shows what was sent.
  const unsigned int mask = Button1Mask << (button - 1);
  auto deadline = Clock::now() + kButtonSettle;
  while (Clock::now() < deadline) {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int state = 0;
    XQueryPointer(x_.get(), x_.root(), &root, &child, &rx, &ry, &wx, &wy, &state);
    if (((state & mask) != 0) == press) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void X11Input::mouse(const InputEvent& event) {
  const int x = pixelOf(event.location.x);
  const int y = pixelOf(event.location.y);
  if (event.type == EventType::MouseMoved || isDown(event.type) || isUp(event.type)) {
    XTestFakeMotionEvent(x_.get(), x_.screen(), x, y, CurrentTime);
  }
  if (isDown(event.type)) fakeButton(xButton(event.button), true);
  if (isUp(event.type)) fakeButton(xButton(event.button), false);
  XSync(x_.get(), False);
}

void X11Input::modifiers(std::uint64_t flags, bool press) {
  // The shortcut key of Linux desktops plays Command's part.
  std::vector<KeySym> keys;
  if ((flags & (kCGEventFlagMaskCommand | kCGEventFlagMaskControl)) != 0)
    keys.push_back(XK_Control_L);
  if ((flags & kCGEventFlagMaskAlternate) != 0) keys.push_back(XK_Alt_L);
  if ((flags & kCGEventFlagMaskShift) != 0) keys.push_back(XK_Shift_L);
  if (!press) std::reverse(keys.begin(), keys.end());
  for (KeySym key : keys) {
    KeyCode code = XKeysymToKeycode(x_.get(), key);
    if (code != 0) fakeKey(code, press);
  }
}

void X11Input::key(const InputEvent& event) {
  std::optional<std::uint8_t> code = atspi::xKeycode(event.keyCode);
  const bool down = event.type == EventType::KeyDown;
  if (down) {
    modifiers(event.flags, true);
    if (code) fakeKey(*code, true);
    keyFlags_[event.keyCode] = event.flags;
  } else {
    auto held = keyFlags_.find(event.keyCode);
    if (held == keyFlags_.end() && !textPressed_.empty()) {
      // The release of everything held, while a text key is down: the text's keys are
      // released with the codes they were pressed with, not the key the code names.
      releaseText();
    } else if (code) {
      fakeKey(*code, false);
    }
    // The modifiers of the press are released with the key; a release without a press (the
    // release of everything held) has none.
    if (held != keyFlags_.end()) {
      modifiers(held->second, false);
      keyFlags_.erase(held);
    }
  }
  XSync(x_.get(), False);
}

std::optional<X11Input::Pressed> X11Input::keyFor(KeySym symbol) {
  if (symbol == NoSymbol) return std::nullopt;
  if (auto found = typable_.find(symbol); found != typable_.end()) return found->second;
  auto mapped = [&]() -> std::optional<Pressed> {
    for (Slot& slot : slots_) {
      if (slot.symbol == symbol) return Pressed{slot.code, false};
    }
    return std::nullopt;
  };
  if (auto found = mapped()) return found;
  if (slots_.empty()) return std::nullopt;
  // The spare codes are about to change: the keystrokes typed with them are handled first.
  if (std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.symbol != 0; })) {
    std::this_thread::sleep_for(kRemapSettle);
  }
  remapBatch(symbol, typed_);
  return mapped();
}

void X11Input::text(const InputEvent& event) {
  const char16_t unit = event.unicode.front();
  const bool down = event.type == EventType::KeyDown;
  // A character beyond the Basic Multilingual Plane comes as two keystrokes, one per
  // surrogate: the first is remembered and the character typed with the second.
  if (unit >= 0xD800 && unit < 0xDC00) {
    if (down) highSurrogate_ = unit;
    return;
  }
  char32_t character = unit;
  if (unit >= 0xDC00 && unit < 0xE000) {
    if (highSurrogate_ == 0) return;
    character = 0x10000 + ((static_cast<char32_t>(highSurrogate_) - 0xD800) << 10) +
                (static_cast<char32_t>(unit) - 0xDC00);
    if (!down) highSurrogate_ = 0;
  }
  if (down) {
    std::optional<Pressed> pressed = keyFor(symbolOf(character));
    ++typed_;
    if (!pressed) return;
    KeyCode shift = XKeysymToKeycode(x_.get(), XK_Shift_L);
    if (pressed->shift && shift != 0) fakeKey(shift, true);
    fakeKey(pressed->code, true);
    textPressed_.push_back(*pressed);
  } else {
    if (textPressed_.empty()) return;
    Pressed pressed = textPressed_.front();
    textPressed_.erase(textPressed_.begin());
    fakeKey(pressed.code, false);
    KeyCode shift = XKeysymToKeycode(x_.get(), XK_Shift_L);
    if (pressed.shift && shift != 0) fakeKey(shift, false);
  }
  XSync(x_.get(), False);
}

void X11Input::releaseText() {
  KeyCode shift = XKeysymToKeycode(x_.get(), XK_Shift_L);
  for (const Pressed& pressed : textPressed_) {
    fakeKey(pressed.code, false);
    if (pressed.shift && shift != 0) fakeKey(shift, false);
  }
  textPressed_.clear();
  highSurrogate_ = 0;
}

void X11Input::scroll(const InputEvent& event) {
  const int x = pixelOf(event.location.x);
  const int y = pixelOf(event.location.y);
  XTestFakeMotionEvent(x_.get(), x_.screen(), x, y, CurrentTime);
  // A positive first wheel scrolls up (button 4), a positive second wheel left (button 6);
  // each unit is one notch.
  auto notches = [&](std::int32_t amount, unsigned int positive, unsigned int negative) {
    unsigned int button = amount > 0 ? positive : negative;
    for (std::int32_t i = 0; i < std::abs(amount); ++i) {
      XTestFakeButtonEvent(x_.get(), button, True, CurrentTime);
      XTestFakeButtonEvent(x_.get(), button, False, CurrentTime);
    }
  };
  notches(event.wheel1, 4, 5);
  notches(event.wheel2, 6, 7);
  XSync(x_.get(), False);
}

void X11Input::focusProcess(std::int32_t pid) {
  // X has no events for one process: the process's window takes the focus and the events go
  // to the focus.
  Window active = windows_.activeWindow();
  if (active != 0 && windows_.pidOf(active) == pid) return;
  Window target = 0;
  for (const XTopLevel& window : windows_.clientsOf(pid)) {
    if (window.viewable) {
      target = window.client;
      break;
    }
  }
  if (target == 0) return;
  windows_.activate(target);
  auto deadline = Clock::now() + kFocusSettle;
  while (Clock::now() < deadline && windows_.activeWindow() != target) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void X11Input::postToSession(const InputEvent& event) {
  if (repaints_ != nullptr) {
    // Keys show their effect on the element with the focus, when this program knows it; the
    // pointer and the wheel on what lies under the point.
    const bool keys = event.type == EventType::KeyDown || event.type == EventType::KeyUp;
    repaints_->beforeAction(keys ? repaints_->focusedArea()
                                 : RepaintWatch::aroundPoint(event.location));
  }
  {
    std::lock_guard guard(mutex_);
    std::lock_guard display(x_.lock());
    switch (event.type) {
      case EventType::KeyDown:
      case EventType::KeyUp:
        if (!event.unicode.empty()) {
          text(event);
        } else {
          key(event);
        }
        break;
      case EventType::ScrollWheel:
        scroll(event);
        break;
      default:
        mouse(event);
        break;
    }
  }
  if (repaints_ != nullptr) repaints_->afterAction();
}

void X11Input::beginText(const std::u16string& units) {
  std::lock_guard guard(mutex_);
  std::lock_guard display(x_.lock());
  text_.clear();
  typed_ = 0;
  for (const auto& [character, at] : characters(units)) text_.push_back(symbolOf(character));
}

std::optional<std::size_t> X11Input::untypable(const std::u16string& units) {
  std::lock_guard guard(mutex_);
  for (const auto& [character, at] : characters(units)) {
    const KeySym symbol = symbolOf(character);
    if (symbol == NoSymbol) return at;
    // A character no key types goes on a spare key code: without one it cannot be typed.
    if (typable_.count(symbol) == 0 && slots_.empty()) return at;
  }
  return std::nullopt;
}

bool X11Input::reaches(std::int32_t pid, const InputEvent& event) {
  if (event.type == EventType::KeyDown || event.type == EventType::KeyUp) {
    std::lock_guard guard(mutex_);
    focusProcess(pid);
    std::lock_guard display(x_.lock());
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x_.get(), &focus, &revert);
    // PointerRoot and None send keys to no one window in particular.
    if (focus == PointerRoot || focus == None) return false;
    return windows_.pidOf(focus) == pid;
  }
  if (event.type == EventType::ScrollWheel) {
    Window frame = 0;
    {
      std::lock_guard display(x_.lock());
      int wx = 0, wy = 0;
      // The root's child that holds the point, the topmost one: where the server sends the
      // wheel.
      XTranslateCoordinates(x_.get(), x_.root(), x_.root(), pixelOf(event.location.x),
                            pixelOf(event.location.y), &wx, &wy, &frame);
    }
    if (frame == 0) return false;
    for (const XTopLevel& window : windows_.topLevels()) {
      if (window.frame == frame || window.client == frame) return window.pid == pid;
    }
    return false;
  }
  return true;
}

void X11Input::endText() {
  std::lock_guard guard(mutex_);
  std::lock_guard display(x_.lock());
  text_.clear();
  typed_ = 0;
  // A text that failed or was cancelled between a down and its up leaves no key held.
  if (!textPressed_.empty()) {
    releaseText();
    XSync(x_.get(), False);
  }
  if (std::none_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.symbol != 0; })) {
    return;
  }
  // The last keystrokes are handled with the symbols they were typed with.
  std::this_thread::sleep_for(kRemapSettle);
  restoreSpareKeys();
}

void X11Input::postToProcess(std::int32_t pid, const InputEvent& event) {
  {
    std::lock_guard guard(mutex_);
    focusProcess(pid);
  }
  postToSession(event);
}

std::optional<Point> X11Input::pointerLocation() {
  std::lock_guard display(x_.lock());
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int state = 0;
  if (!XQueryPointer(x_.get(), x_.root(), &root, &child, &rx, &ry, &wx, &wy, &state)) {
    return std::nullopt;
  }
  return Point{static_cast<double>(rx), static_cast<double>(ry)};
}

double X11Input::secondsSinceLastInput() {
  std::lock_guard display(x_.lock());
  Display* d = x_.get();
  int event = 0, error = 0, major = 0, minor = 0, opcode = 0;
  // The real devices: slave devices that are not the XTest ones this program drives.
  std::vector<int> devices;
  if (XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) {
    major = 2;
    minor = 2;
    if (XIQueryVersion(d, &major, &minor) == Success) {
      int count = 0;
      XIDeviceInfo* info = XIQueryDevice(d, XIAllDevices, &count);
      for (int i = 0; i < count; ++i) {
        const XIDeviceInfo& device = info[i];
        if (device.use != XISlavePointer && device.use != XISlaveKeyboard) continue;
        if (device.name != nullptr && std::strstr(device.name, "XTEST") != nullptr) continue;
        devices.push_back(device.deviceid);
      }
      if (info != nullptr) XIFreeDeviceInfo(info);
    }
  }
  double seconds = std::numeric_limits<double>::infinity();
  double serverTime = 0;
  if (XSyncQueryExtension(d, &event, &error) && XSyncInitialize(d, &major, &minor)) {
    int count = 0;
    XSyncSystemCounter* counters = XSyncListSystemCounters(d, &count);
    auto read = [&](XSyncCounter counter) -> std::optional<double> {
      XSyncValue value;
      if (!XSyncQueryCounter(d, counter, &value)) return std::nullopt;
      return (static_cast<double>(XSyncValueHigh32(value)) * 4294967296.0 +
              static_cast<double>(XSyncValueLow32(value))) /
             1000.0;
    };
    for (int i = 0; i < count; ++i) {
      if (counters[i].name == nullptr) continue;
      const std::string name = counters[i].name;
      if (name == "SERVERTIME") serverTime = read(counters[i].counter).value_or(0);
      for (int id : devices) {
        if (name != "DEVICEIDLETIME " + std::to_string(id)) continue;
        if (auto idle = read(counters[i].counter)) seconds = std::min(seconds, *idle);
      }
    }
    if (counters != nullptr) XSyncFreeSystemCounterList(counters);
  }
  // No real input device (a virtual display): nobody has touched anything since the server
  // started.
  if (seconds == std::numeric_limits<double>::infinity()) seconds = serverTime;
  return seconds;
}

}  // namespace drivane::platform::x11
