#include "platform/sim/window_renderer.h"

#include "platform/ax_names.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace drivane::platform::sim {
namespace {

// Elements drawn per window at most; deeper or larger trees (or reference cycles) stop there.
constexpr int kMaxDrawn = 20000;
constexpr int kMaxDepth = 40;

class Canvas {
 public:
  Canvas(int width, int height, Rgb background) {
    image_.width = width;
    image_.height = height;
    image_.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    fill(0, 0, width, height, background);
  }

  // Fills the pixels whose centres lie in the rectangle (pixel coordinates).
  void fill(double x, double y, double w, double h, Rgb colour) {
    if (!(w > 0) || !(h > 0)) return;
    int x0 = clampX(std::lround(x)), x1 = clampX(std::lround(x + w));
    int y0 = clampY(std::lround(y)), y1 = clampY(std::lround(y + h));
    if (x1 <= x0 || y1 <= y0) return;
    // One row is made, then copied to the others.
    std::size_t rowBytes = static_cast<std::size_t>(x1 - x0) * 4;
    std::uint8_t* first = &image_.pixels[(static_cast<std::size_t>(y0) * image_.width + x0) * 4];
    for (std::size_t i = 0; i < rowBytes; i += 4) {
      first[i] = colour.r;
      first[i + 1] = colour.g;
      first[i + 2] = colour.b;
      first[i + 3] = 255;
    }
    for (int row = y0 + 1; row < y1; ++row) {
      std::memcpy(&image_.pixels[(static_cast<std::size_t>(row) * image_.width + x0) * 4], first,
                  rowBytes);
    }
  }

  void frame(double x, double y, double w, double h, double thickness, Rgb colour) {
    fill(x, y, w, thickness, colour);
    fill(x, y + h - thickness, w, thickness, colour);
    fill(x, y, thickness, h, colour);
    fill(x + w - thickness, y, thickness, h, colour);
  }

  Image take() { return std::move(image_); }

 private:
  int clampX(long v) const { return static_cast<int>(std::clamp<long>(v, 0, image_.width)); }
  int clampY(long v) const { return static_cast<int>(std::clamp<long>(v, 0, image_.height)); }
  Image image_;
};

std::string textOf(const NodeContents& c) {
  for (const char* name : {kAXValueAttribute, kAXTitleAttribute, kAXDescriptionAttribute,
                           kAXPlaceholderValueAttribute}) {
    for (const auto& attribute : c.attributes) {
      if (attribute.name == name && attribute.value && attribute.value->is<std::string>() &&
          !attribute.value->get<std::string>()->empty()) {
        return *attribute.value->get<std::string>();
      }
    }
  }
  return "";
}

bool showsText(const std::string& role) {
  static constexpr std::string_view kRoles[] = {
      kAXStaticTextRole, kAXTextFieldRole,   kAXTextAreaRole, kAXSearchFieldRole, kAXComboBoxRole,
      kAXButtonRole,     kAXLinkRole,        kAXMenuItemRole, kAXPopUpButtonRole, kAXMenuButtonRole,
      kAXCellRole,       kAXRadioButtonRole, kAXCheckBoxRole};
  return std::find(std::begin(kRoles), std::end(kRoles), role) != std::end(kRoles);
}

bool checked(const NodeContents& c) {
  for (const auto& attribute : c.attributes) {
    if (attribute.name == kAXValueAttribute && attribute.value && attribute.value->is<Number>()) {
      return attribute.value->get<Number>()->value == 1;
    }
  }
  return false;
}

void drawNode(Canvas& canvas, const Node& node, double ox, double oy, double scale, int depth,
              int& drawn) {
  if (depth > kMaxDepth || drawn >= kMaxDrawn) return;
  const NodeContents& c = node.c;
  if (c.frame && c.frame->size.width > 0 && c.frame->size.height > 0) {
    ++drawn;
    double x = (ox + c.frame->origin.x) * scale, y = (oy + c.frame->origin.y) * scale;
    double w = c.frame->size.width * scale, h = c.frame->size.height * scale;
    Rgb colour = roleColour(c.role);
    canvas.fill(x, y, w, h, colour);
    canvas.frame(x, y, w, h, std::max(1.0, std::round(scale)), borderColour(colour));
    if ((c.role == kAXCheckBoxRole || c.role == kAXRadioButtonRole) && checked(c)) {
      double side = std::min(w, h) / 2;
      canvas.fill(x + (std::min(w, h) - side) / 2, y + (h - side) / 2, side, side,
                  borderColour(borderColour(colour)));
    }
    if (showsText(c.role)) {
      std::string text = textOf(c);
      if (c.subrole == kAXSecureTextFieldSubrole) text = std::string(text.size(), '*');
      // One bar per line of text, 7 points apart, as long as the line (6 points a character).
      double padding = 4 * scale, line = 14 * scale, bar = 6 * scale;
      double top = y + std::max(padding, (h - line) / 2);
      if (c.role == kAXTextAreaRole) top = y + padding;
      std::size_t start = 0;
      while (start <= text.size() && !text.empty()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (top + bar > y + h - 1) break;
        double length = std::min(static_cast<double>(end - start) * 6 * scale, w - 2 * padding);
        canvas.fill(x + padding, top + (line - bar) / 2, length, bar, kTextColour);
        top += line;
        start = end + 1;
      }
    }
  }
  for (const auto& child : c.children) {
    if (child) drawNode(canvas, *child, ox, oy, scale, depth + 1, drawn);
  }
}

int side(double points, double scale) {
  double pixels = std::round(points * scale);
  if (!(pixels >= 1)) return 1;
  return static_cast<int>(std::min<double>(pixels, kMaxImageSide));
}

// The scale at which a drawing of `size` points stays within the limits.
double fittingScale(const Size& size, double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) return 1;
  double w = std::max(size.width, 1e-9), h = std::max(size.height, 1e-9);
  double s = std::min({scale, kMaxImageSide / w, kMaxImageSide / h});
  if (w * s * h * s > kMaxImagePixels) s = std::sqrt(kMaxImagePixels / (w * h));
  return s;
}

}  // namespace

Rgb roleColour(const std::string& role) {
  static const std::pair<std::string_view, Rgb> kColours[] = {
      {kAXWindowRole, {0xec, 0xec, 0xec}},
      {kAXButtonRole, {0x4a, 0x90, 0xe2}},
      {kAXCheckBoxRole, {0x7e, 0xd3, 0x21}},
      {kAXRadioButtonRole, {0xf5, 0xa6, 0x23}},
      {kAXTextFieldRole, {0xff, 0xff, 0xff}},
      {kAXTextAreaRole, {0xff, 0xff, 0xfe}},
      {kAXSearchFieldRole, {0xfe, 0xff, 0xff}},
      {kAXComboBoxRole, {0xfe, 0xfe, 0xff}},
      {kAXStaticTextRole, {0xf6, 0xf6, 0xf6}},
      {kAXPopUpButtonRole, {0x9b, 0x59, 0xb6}},
      {kAXMenuButtonRole, {0xa5, 0x69, 0xbd}},
      {kAXSliderRole, {0x50, 0xe3, 0xc2}},
      {kAXDisclosureTriangleRole, {0x8b, 0x57, 0x2a}},
      {kAXGroupRole, {0xe0, 0xe0, 0xe0}},
      {kAXToolbarRole, {0xd6, 0xd6, 0xd6}},
      {kAXScrollAreaRole, {0xf0, 0xf0, 0xf0}},
      {kAXTabGroupRole, {0xe4, 0xe4, 0xe4}},
      {kAXImageRole, {0xbd, 0x10, 0xe0}},
      {kAXTableRole, {0xfa, 0xfa, 0xfa}},
      {kAXOutlineRole, {0xf9, 0xf9, 0xf9}},
      {kAXListRole, {0xf8, 0xf8, 0xf8}},
      {kAXRowRole, {0xf2, 0xf2, 0xf2}},
      {kAXCellRole, {0xf7, 0xf7, 0xf7}},
      {kAXLinkRole, {0x00, 0x66, 0xcc}},
      {kAXMenuBarRole, {0xf2, 0xf2, 0xf2}},
      {kAXMenuItemRole, {0xee, 0xee, 0xee}},
      {kAXSheetRole, {0xe8, 0xe8, 0xe8}},
      {kAXProgressIndicatorRole, {0x2e, 0xcc, 0x71}},
  };
  for (const auto& [name, colour] : kColours) {
    if (role == name) return colour;
  }
  return {0xcc, 0xcc, 0xcc};
}

Rgb borderColour(Rgb fill) {
  auto darker = [](std::uint8_t v) { return static_cast<std::uint8_t>(v * 6 / 10); };
  return {darker(fill.r), darker(fill.g), darker(fill.b)};
}

Image renderWindow(const Window& window, double scale) {
  double s = fittingScale(window.frame.size, scale);
  Canvas canvas(side(window.frame.size.width, s), side(window.frame.size.height, s),
                roleColour(kAXWindowRole));
  int drawn = 0;
  if (window.node) {
    for (const auto& child : window.node->c.children) {
      if (child) drawNode(canvas, *child, 0, 0, s, 0, drawn);
    }
  }
  return canvas.take();
}

Image renderPlain(const Rect& bounds, double scale, Rgb colour) {
  double s = fittingScale(bounds.size, scale);
  Canvas canvas(side(bounds.size.width, s), side(bounds.size.height, s), colour);
  return canvas.take();
}

}  // namespace drivane::platform::sim
