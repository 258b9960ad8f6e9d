// Draws a window from its elements, so that a captured image shows what a person would see: a
// title bar with the window's title, each element a control of its role (a filled box coloured
// by role, a check box, a switch, a slider...) with its text in real glyphs clipped to its
// frame, and its state: focused (a blue ring), checked, selected, disabled (faded) and expanded.
#pragma once

#include <string>

#include "platform/image.h"
#include "platform/sim/rgb.h"
#include "platform/sim/scene_model.h"
#include "platform/sim/text_renderer.h"

namespace drivane::platform::sim {

// The largest drawn image, whatever the window's size: at most this many pixels a side and in
// all (a 6K display has about 20 million); a larger window is drawn at a smaller scale.
inline constexpr int kMaxImageSide = 8192;
inline constexpr double kMaxImagePixels = 24e6;

// The fill colour of an element of this role (window background for "AXWindow").
Rgb roleColour(const std::string& role);
// The border colour that goes with a fill.
Rgb borderColour(Rgb fill);
inline constexpr Rgb kTitleBarColour{0xdc, 0xdc, 0xdc};
inline constexpr Rgb kFocusRingColour{0x1a, 0x73, 0xe8};
inline constexpr Rgb kAccentColour{0x1a, 0x73, 0xe8};  // a checked box, a switch that is on
inline constexpr Rgb kSelectionColour{0x2a, 0x62, 0xc9};
// The height of the title bar in points: scenes place their first elements below it or over it
// (a toolbar that reaches up to the window's top edge hides it, as on macOS).
inline constexpr double kTitleBarHeight = 28;

// The window at `scale` pixels per point, its text drawn with `text`. Lock held (reads the model).
Image renderWindow(const Window& window, double scale, TextRenderer& text);
// A window without elements (menu bar, overlay): one flat colour.
Image renderPlain(const Rect& bounds, double scale, Rgb colour);

}  // namespace drivane::platform::sim
