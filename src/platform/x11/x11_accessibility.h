// The accessibility the X11 desktop answers with: AT-SPI's, and around it what only the window
// system knows.
//
// - Windows without accessibility: a process that has no accessible application on the bus
//   (xterm, an application started without its toolkit's bridge) still has the windows the
//   window manager lists. Its application element answers with them, and each answers as a
//   window with its title, frame and state, no children, and raising, focusing and minimizing;
//   so its picture, clicks by point, keys and scrolling work, with an empty tree.
// - Pop-ups are part of the window they open over: a toolkit lists an open context menu or pop-up
//   list as a window of its own, which has no window of the window manager's (it is an
//   override-redirect window) and so answers with the window it belongs to. The application's
//   windows list each window once; the window that was listed gets the pop-ups' contents after
//   its own children, and their elements answer that window as theirs.
// - Actions count for the pictures that follow: every action and setting is made known to the
//   repaint watch first, with the frame of the element it is made on; the focused element's
//   frame, when read or given, is where the keys that follow show their effect.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/forwarding_platform.h"
#include "platform/x11/repaint_watch.h"
#include "platform/x11/x11_windows.h"

namespace drivane::platform::x11 {

// A top-level window of a process that offers no accessibility, known by its X window.
class PlainWindowElement : public ElementData {
 public:
  PlainWindowElement(std::int32_t pid, Window window) : pid_(pid), window_(window) {}
  std::int32_t pid() const { return pid_; }
  Window window() const { return window_; }
  bool sameElement(const ElementData& other) const override;

 private:
  std::int32_t pid_;
  Window window_;
};

class X11Accessibility : public ForwardingAccessibility {
 public:
  X11Accessibility(Accessibility& atspi, X11Windows& windows, RepaintWatch& repaints)
      : ForwardingAccessibility(atspi), windows_(windows), repaints_(repaints) {}

  AXResult copyAttributeValue(const Element& element, const std::string& attribute) override;
  AXResult copyMultipleAttributeValues(const Element& element,
                                       const std::vector<std::string>& attributes) override;
  AXResult copyActionNames(const Element& element) override;
  AXFlagResult isAttributeSettable(const Element& element, const std::string& attribute) override;
  std::int32_t setAttributeValue(const Element& element, const std::string& attribute,
                                 const Value& value) override;
  std::int32_t performAction(const Element& element, const std::string& action) override;
  AXWindowIdResult windowId(const Element& window) override;

 private:
  // The pid of an application element, or none for any other element.
  static std::optional<std::int32_t> applicationPid(const Element& element);
  // The managed windows of a process that the accessibility bus does not know; none when it
  // has an accessible application (or no window).
  std::optional<std::vector<XTopLevel>> plainWindows(const Element& application);
  AXResult plainApplicationAttribute(std::int32_t pid, const std::vector<XTopLevel>& windows,
                                     const std::string& attribute);
  AXResult plainWindowAttribute(const PlainWindowElement& window, const std::string& attribute);
  // The application's accessible windows with their window numbers (0 when none), as listed.
  std::vector<std::pair<Element, std::uint32_t>> numberedWindows(std::int32_t pid);
  // A list of windows with each window number once: the first window listed with it.
  ValueArray onePerWindow(const ValueArray& windows);
  // The window that is listed for the window number of `window` (itself, unless it is a pop-up).
  Element listedWindow(const Element& window);
  // The window of an element of an open pop-up whose own window cannot be read: the window the
  // pop-up under the element's position is transient for.
  std::optional<Element> popupOwner(const Element& element);
  // Whether the window list shows a pop-up of the process open over `window`: a viewable
  // window of its that the window manager does not manage, across the window's frame.
  bool popupOver(std::int32_t pid, Window window);
  // The contents of the pop-ups that share `window`'s number, after `children`.
  void addPopups(const Element& window, ValueArray& children);
  // Where an element is on the screen, when it says; none for windows and applications (their
  // whole window shows what is done to them).
  std::optional<Rect> frameOf(const Element& element);
  // The action and the setting themselves, between the repaint watch's two calls.
  std::int32_t setAttribute(const Element& element, const std::string& attribute,
                            const Value& value);
  std::int32_t perform(const Element& element, const std::string& action);

  X11Windows& windows_;
  RepaintWatch& repaints_;
};

}  // namespace drivane::platform::x11
