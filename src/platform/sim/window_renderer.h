// Draws a window from its element frames, so that a captured image shows the layout: each
// element a filled rectangle coloured by role with a darker border, text-bearing elements with
// dark bars where their text would be.
#pragma once

#include <cstdint>

#include "platform/image.h"
#include "platform/sim/scene_model.h"

namespace drivane::platform::sim {

// The largest drawn image, whatever the window's size: at most this many pixels a side and in
// all (a 6K display has about 20 million); a larger window is drawn at a smaller scale.
inline constexpr int kMaxImageSide = 8192;
inline constexpr double kMaxImagePixels = 24e6;

struct Rgb {
  std::uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The fill colour of an element of this role (window background for "AXWindow").
Rgb roleColour(const std::string& role);
// The border colour that goes with a fill.
Rgb borderColour(Rgb fill);
inline constexpr Rgb kTextColour{0x33, 0x33, 0x33};

// The window at `scale` pixels per point. Lock held (reads the model).
Image renderWindow(const Window& window, double scale);
// A window without elements (menu bar, overlay): one flat colour.
Image renderPlain(const Rect& bounds, double scale, Rgb colour);

}  // namespace drivane::platform::sim
