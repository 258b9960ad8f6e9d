#include "platform/wayland/wayland_input.h"

#include <linux/input-event-codes.h>

#include <cmath>
#include <thread>

#include "platform/atspi/mac_keycodes.h"

namespace drivane::platform::wayland {
namespace {

using Clock = std::chrono::steady_clock;

// How long the compositor takes to move the focus after an activation.
constexpr auto kFocusSettle = std::chrono::milliseconds(500);
// Input of the user's within this long of this program's own cannot be told from it.
constexpr auto kOwnBurst = std::chrono::seconds(1);

bool contains(const Rect& rect, const Point& point) {
  return point.x >= rect.origin.x && point.y >= rect.origin.y && point.x < rect.maxX() &&
         point.y < rect.maxY();
}

std::int32_t buttonCode(std::uint32_t button) {
  switch (button) {
    case kCGMouseButtonLeft:
      return RemoteInput::kButtonLeft;
    case kCGMouseButtonRight:
      return RemoteInput::kButtonRight;
    default:
      return RemoteInput::kButtonMiddle;
  }
}

bool isKey(EventType type) {
  return type == EventType::KeyDown || type == EventType::KeyUp;
}

}  // namespace

WaylandInput::WaylandInput(ShellWindows& shell, ActionMoment& actions,
                           std::unique_ptr<RemoteInput> remote,
                           std::unique_ptr<BusConnection> idleBus)
    : shell_(shell), actions_(actions), remote_(std::move(remote)), idleBus_(std::move(idleBus)) {
  if (idleBus_) idle_ = std::make_unique<IdleMonitor>(*idleBus_);
}

std::optional<ShellWindow> WaylandInput::windowAt(const Point& point,
                                                  std::optional<std::int32_t> pid) {
  std::optional<std::vector<ShellWindow>> all = shell_.windows();
  if (!all) return std::nullopt;
  std::optional<ShellWindow> frontmost;
  for (const ShellWindow& window : *all) {
    if (window.minimized || (pid && window.pid != *pid)) continue;
    if (contains(window.frame, point)) return window;
    if (!frontmost) frontmost = window;
  }
  return frontmost;
}

void WaylandInput::noteOwnInput() {
  const Clock::time_point now = Clock::now();
  // The first of a burst: what the monitor says now is the user's (or an earlier burst's).
  if (idle_ && (!ownInput_ || now - *ownInput_ > kOwnBurst)) {
    if (std::optional<std::uint64_t> ms = idle_->idleMilliseconds()) {
      Clock::time_point last = now - std::chrono::milliseconds(*ms);
      if (!ownInput_ || last > *ownInput_ + std::chrono::milliseconds(50)) userInput_ = last;
    }
  }
  ownInput_ = now;
}

void WaylandInput::pointer(const InputEvent& event, std::optional<std::int32_t> pid) {
  std::optional<ShellWindow> window = windowAt(event.location, pid);
  if (!window) return;
  std::string error;
  // The stream counts the window's surface pixels from its top left, shadow included.
  if (!remote_->pointerMotion(window->id, event.location.x - window->buffer.origin.x,
                              event.location.y - window->buffer.origin.y, error)) {
    return;
  }
  switch (event.type) {
    case EventType::LeftMouseDown:
    case EventType::RightMouseDown:
    case EventType::OtherMouseDown:
      remote_->button(buttonCode(event.button), true, error);
      break;
    case EventType::LeftMouseUp:
    case EventType::RightMouseUp:
    case EventType::OtherMouseUp:
      remote_->button(buttonCode(event.button), false, error);
      break;
    case EventType::ScrollWheel:
      // A positive first wheel scrolls up, a positive second one left; the compositor's steps
      // go the other way.
      if (event.wheel1 != 0) remote_->axisSteps(RemoteInput::Axis::Vertical, -event.wheel1, error);
      if (event.wheel2 != 0) {
        remote_->axisSteps(RemoteInput::Axis::Horizontal, -event.wheel2, error);
      }
      break;
    default:
      break;
  }
}

void WaylandInput::modifiers(std::uint64_t flags, bool press) {
  // The shortcut key of Linux desktops plays Command's part.
  std::vector<std::uint16_t> keys;
  if ((flags & (kCGEventFlagMaskCommand | kCGEventFlagMaskControl)) != 0)
    keys.push_back(KEY_LEFTCTRL);
  if ((flags & kCGEventFlagMaskAlternate) != 0) keys.push_back(KEY_LEFTALT);
  if ((flags & kCGEventFlagMaskShift) != 0) keys.push_back(KEY_LEFTSHIFT);
  if (!press) std::reverse(keys.begin(), keys.end());
  std::string error;
  for (std::uint16_t key : keys) remote_->key(key, press, error);
}

void WaylandInput::key(const InputEvent& event) {
  std::optional<std::uint16_t> code = atspi::evdevCode(event.keyCode);
  std::string error;
  if (event.type == EventType::KeyDown) {
    modifiers(event.flags, true);
    if (code) remote_->key(*code, true, error);
    keyFlags_[event.keyCode] = event.flags;
    return;
  }
  if (code) remote_->key(*code, false, error);
  // The modifiers of the press are released with the key; a release without a press (the
  // release of everything held) has none.
  auto held = keyFlags_.find(event.keyCode);
  if (held != keyFlags_.end()) {
    modifiers(held->second, false);
    keyFlags_.erase(held);
  }
}

void WaylandInput::text(const InputEvent& event) {
  // A character is typed whole at its key down; its up has nothing left to release. A character
  // beyond the Basic Multilingual Plane comes as two keystrokes, one per surrogate.
  if (event.type != EventType::KeyDown) return;
  // The compositor handles one connection's events in order: only the text's last character
  // waits for its reply (a character outside a begun text waits for its own), which returns once
  // every character before it is handled too.
  const bool last = unitsLeft_ <= 1;
  if (unitsLeft_ > 0) --unitsLeft_;
  const char16_t unit = event.unicode.front();
  if (unit >= 0xD800 && unit < 0xDC00) {
    highSurrogate_ = unit;
    return;
  }
  char32_t character = unit;
  if (unit >= 0xDC00 && unit < 0xE000) {
    if (highSurrogate_ == 0) return;
    character = 0x10000 + ((static_cast<char32_t>(highSurrogate_) - 0xD800) << 10) +
                (static_cast<char32_t>(unit) - 0xDC00);
    highSurrogate_ = 0;
  }
  std::string error;
  if (last) {
    remote_->typeCharacter(character, error);
  } else {
    remote_->postCharacter(character, error);
  }
}

void WaylandInput::post(const InputEvent& event, std::optional<std::int32_t> pid) {
  std::lock_guard guard(lock_);
  if (!remote_) return;
  keyboardReady_ = true;
  noteOwnInput();
  if (isKey(event.type)) {
    if (!event.unicode.empty()) {
      text(event);
    } else {
      key(event);
    }
  } else {
    pointer(event, pid);
  }
  ownInput_ = Clock::now();
  actions_.mark();
}

void WaylandInput::postToSession(const InputEvent& event) {
  post(event, std::nullopt);
}

void WaylandInput::postToProcess(std::int32_t pid, const InputEvent& event) {
  {
    std::lock_guard guard(lock_);
    if (isKey(event.type)) focusProcess(pid);
  }
  post(event, pid);
}

void WaylandInput::focusProcess(std::int32_t pid) {
  std::optional<std::vector<ShellWindow>> all = shell_.windows();
  if (!all) return;
  const ShellWindow* target = nullptr;
  for (const ShellWindow& window : *all) {
    if (window.focus && window.pid == pid) return;
    if (target == nullptr && window.pid == pid && !window.minimized) target = &window;
  }
  if (target == nullptr || !remote_) return;
  const std::uint32_t number = target->number;
  if (!shell_.activate(number)) return;
  const Clock::time_point deadline = Clock::now() + kFocusSettle;
  while (Clock::now() < deadline) {
    std::optional<ShellWindow> now = shell_.window(number);
    if (now && now->focus) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    shell_.forget();
  }
  // The compositor loses the first events after a focus change.
  std::string error;
  remote_->wake(error);
}

bool WaylandInput::reaches(std::int32_t pid, const InputEvent& event) {
  std::lock_guard guard(lock_);
  if (!remote_) return false;
  if (isKey(event.type)) {
    focusProcess(pid);
    std::optional<std::vector<ShellWindow>> all = shell_.windows();
    if (!all) return false;
    for (const ShellWindow& window : *all) {
      if (window.focus) return window.pid == pid;
    }
    return false;
  }
  if (event.type == EventType::ScrollWheel) {
    // The wheel turns where the pointer is: the topmost window there must be the process's.
    std::optional<ShellWindow> top = windowAt(event.location, std::nullopt);
    return top && contains(top->frame, event.location) && top->pid == pid;
  }
  return true;
}

double WaylandInput::secondsSinceLastInput() {
  std::lock_guard guard(lock_);
  if (!idle_) return 0;
  std::optional<std::uint64_t> ms = idle_->idleMilliseconds();
  if (!ms) return 0;
  const Clock::time_point now = Clock::now();
  const Clock::time_point last = now - std::chrono::milliseconds(*ms);
  // Input after this program's own last event is the user's; otherwise the monitor counts this
  // program's, and the user's is what was known before it.
  if (!ownInput_ || last > *ownInput_ + std::chrono::milliseconds(50)) {
    return static_cast<double>(*ms) / 1000.0;
  }
  if (!userInput_) return std::chrono::duration<double>(now - *ownInput_).count();
  return std::chrono::duration<double>(now - *userInput_).count();
}

void WaylandInput::ensureKeyboard() {
  std::lock_guard guard(lock_);
  if (keyboardReady_ || !remote_) return;
  noteOwnInput();
  std::string error;
  keyboardReady_ = remote_->wake(error);
  ownInput_ = Clock::now();
}

void WaylandInput::beginText(const std::u16string& units) {
  std::lock_guard guard(lock_);
  unitsLeft_ = units.size();
}

void WaylandInput::endText() {
  std::lock_guard guard(lock_);
  highSurrogate_ = 0;
  unitsLeft_ = 0;
}

std::optional<std::size_t> WaylandInput::untypable(const std::u16string& units) {
  std::lock_guard guard(lock_);
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (!remote_) return i;
    char32_t character = units[i];
    std::size_t at = i;
    if (units[i] >= 0xD800 && units[i] < 0xDC00 && i + 1 < units.size()) {
      character = 0x10000 + ((static_cast<char32_t>(units[i]) - 0xD800) << 10) +
                  (static_cast<char32_t>(units[i + 1]) - 0xDC00);
      ++i;
    }
    if (remote_->textRoute(character) == RemoteInput::TextRoute::None) return at;
  }
  return std::nullopt;
}

}  // namespace drivane::platform::wayland
