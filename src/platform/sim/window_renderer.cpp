/*
 * Turns a window's element tree into an RGBA image in memory. renderWindow first picks a scale
 * that keeps the image within the size limits, then paints back to front: window background, title
 * bar, the elements depth first, and the title last. Painter decides what each element looks like
 * and works in pixels after scaling the frames from points. Canvas owns the pixels and reduces its
 * shapes to clipped rectangle fills, while TextRenderer shapes the glyphs and draws them straight
 * into the same image. Each element hands its children the colour they sit on, so that text and
 * faded states are mixed against the right surface.
 */
#include "platform/sim/window_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/ax_names.h"

namespace drivane::platform::sim {
namespace {

// Elements drawn per window at most; deeper or larger trees (or reference cycles) stop there.
constexpr int kMaxDrawn = 20000;
// Bounds the recursion itself, because elements without a usable frame are not counted in drawn_.
// The window's direct children are at depth 0, so at most 41 levels are visited.
constexpr int kMaxDepth = 40;
// Bytes of one line of text that are shaped at most (the rest would lie far outside any frame);
// lines of a multi-line text likewise.
constexpr std::size_t kMaxDrawnChars = 4096;
constexpr std::size_t kMaxDrawnLines = 400;

// Type sizes and spacing, in points.
constexpr double kFontSize = 12;
constexpr double kSmallestFontSize = 8;  // a label too long for its control shrinks to this
constexpr double kPadding = 6;

constexpr Rgb kDarkText{0x1d, 0x1d, 0x1f};
constexpr Rgb kLightText{0xff, 0xff, 0xff};
constexpr Rgb kPlaceholderText{0x8e, 0x8e, 0x93};
constexpr Rgb kLinkText{0x00, 0x55, 0xc4};
constexpr Rgb kControlFill{0xff, 0xff, 0xff};
constexpr Rgb kControlBorder{0x9a, 0x9a, 0x9a};
constexpr Rgb kTrackColour{0xc4, 0xc4, 0xc8};

// Linear blend per channel: t = 0 gives a, t = 1 gives b. The difference is taken as int, so it
// may be negative: 200 towards 100 at 0.5 gives 150.
Rgb mix(Rgb a, Rgb b, double t) {
  auto m = [t](std::uint8_t x, std::uint8_t y) {
    return static_cast<std::uint8_t>(std::lround(x + (y - x) * t));
  };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// Dark text on light fills, white text on dark ones.
Rgb textOn(Rgb fill) {
  // The weights add up to 1000, so the brightness runs from 0 to 255000. The button fill (74, 144,
  // 226) gives 22126 + 84528 + 25764 = 132418, below the limit, and gets light text.
  return 299 * fill.r + 587 * fill.g + 114 * fill.b >= 150000 ? kDarkText : kLightText;
}

// Holds the image while it is drawn, 4 bytes a pixel, rows from the top without gaps. Shapes may
// lie partly or wholly outside the image: every write made here goes through fill, which clips.
class Canvas {
 public:
  Canvas(int width, int height, Rgb background) {
    image_.width = width;
    image_.height = height;
    image_.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    fill(0, 0, width, height, background);
  }

  // Fills the pixels whose centres lie in the rectangle (pixel coordinates).
  void fill(double x, double y, double w, double h, Rgb colour) {
    // Written as negated comparisons so that a NaN size is rejected along with zero and negative
    // ones.
    if (!(w > 0) || !(h > 0)) return;
    // Rounding both edges gives the half-open pixel range whose centres are covered: x = 2.4 and w
    // = 1.2 give 2 to 4, so pixels 2 and 3. Rectangles that share an edge therefore neither
    // overlap nor leave a gap.
    int x0 = clampX(x), x1 = clampX(x + w);
    int y0 = clampY(y), y1 = clampY(y + h);
    // A rectangle outside the image clamps to an empty range. It must stop here, because the
    // offset of its first pixel could lie past the end of the buffer.
    if (x1 <= x0 || y1 <= y0) return;
    // One row is made, then copied to the others.
    std::size_t rowBytes = static_cast<std::size_t>(x1 - x0) * 4;
    std::uint8_t* first = &image_.pixels[offset(x0, y0)];
    for (std::size_t i = 0; i < rowBytes; i += 4) {
      first[i] = colour.r;
      first[i + 1] = colour.g;
      first[i + 2] = colour.b;
      first[i + 3] = 255;
    }
    for (int row = y0 + 1; row < y1; ++row) {
      std::memcpy(&image_.pixels[offset(x0, row)], first, rowBytes);
    }
  }

  void frame(double x, double y, double w, double h, double thickness, Rgb colour) {
    // Capped at half of each side so that opposite edges meet at most in the middle; a tiny box
    // becomes solid instead of being painted beyond its bounds.
    thickness = std::min({thickness, w / 2, h / 2});
    fill(x, y, w, thickness, colour);
    fill(x, y + h - thickness, w, thickness, colour);
    fill(x, y, thickness, h, colour);
    fill(x + w - thickness, y, thickness, h, colour);
  }

  // Fills the pixels whose centres lie in the circle.
  void disc(double cx, double cy, double radius, Rgb colour) {
    if (!(radius > 0)) return;
    int y0 = clampY(cy - radius), y1 = clampY(cy + radius);
    for (int row = y0; row < y1; ++row) {
      // Each row is filled to the width of the circle at the row's centre. With centre (10, 10)
      // and radius 5, row 7 has dy = -2.5 and half = 4.33, which fills pixels 6 to 13. The max
      // keeps the square root from a negative argument at the rounded first and last rows.
      double dy = row + 0.5 - cy;
      double half = std::sqrt(std::max(0.0, radius * radius - dy * dy));
      fill(cx - half, row, 2 * half, 1, colour);
    }
  }

  // The pixels inside the rectangle, for clipping text to it.
  PixelBox box(double x, double y, double w, double h) const {
    // Rounds its edges as fill does, so a clip lines up with a fill of the same rectangle.
    return {clampX(x), clampY(y), clampX(x + w), clampY(y + h)};
  }

  Image& image() { return image_; }
  // Moves the pixels out, so it has to be the last call on the canvas.
  Image take() { return std::move(image_); }

 private:
  int clampX(double v) const { return clamp(v, image_.width); }
  int clampY(double v) const { return clamp(v, image_.height); }
  static int clamp(double v, int limit) {
    if (!(v > 0)) return 0;  // NaN too
    // The limit is tested before the conversion, so a huge or infinite value never reaches lround.
    // The result may equal the limit, which serves as an exclusive end.
    return v >= limit ? limit : static_cast<int>(std::lround(v));
  }
  std::size_t offset(int x, int y) const {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(image_.width) +
            static_cast<std::size_t>(x)) *
           4;
  }
  Image image_;
};

// Null when the attribute is absent or has no value. The pointer leads into the node's own
// contents, so it must not outlive them or be kept across a change to the attributes.
const Value* attribute(const NodeContents& c, const char* name) {
  for (const auto& a : c.attributes) {
    if (a.name == name && a.value) return &*a.value;
  }
  return nullptr;
}

// A missing attribute, one of another type and an empty text all come back as "", so callers treat
// the three alike.
std::string stringAttribute(const NodeContents& c, const char* name) {
  const Value* v = attribute(c, name);
  const std::string* s = v != nullptr ? v->get<std::string>() : nullptr;
  return s != nullptr ? *s : "";
}

const Number* numberAttribute(const NodeContents& c, const char* name) {
  const Value* v = attribute(c, name);
  return v != nullptr ? v->get<Number>() : nullptr;
}

// `otherwise` applies when the attribute is absent or not a number: an element that says nothing
// about being enabled is drawn as enabled.
bool flag(const NodeContents& c, const char* name, bool otherwise) {
  const Number* n = numberAttribute(c, name);
  return n != nullptr ? n->boolValue() : otherwise;
}

// The first non-empty text of these attributes.
std::string firstText(const NodeContents& c, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::string s = stringAttribute(c, name);
    if (!s.empty()) return s;
  }
  return "";
}

// Characters, not bytes: a secure field shows one dot for each.
std::size_t characterCount(const std::string& text) {
  // Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx): "é" is 0xC3 0xA9,
  // and only the first byte counts.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char ch) {
    return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  }));
}

// The views point into `text`, which must outlive them. Empty text gives one empty line, and "a\n"
// gives "a" and an empty line, so a caret after a final line break lands on the new line.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> result;
  std::size_t start = 0;
  while (result.size() < kMaxDrawnLines) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      result.push_back(text.substr(start));
      break;
    }
    result.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Removes the carriage return that a CRLF line end leaves behind, which would otherwise be
  // shaped as a character.
  for (auto& line : result) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  return result;
}

bool is(const std::string& role, std::string_view name) {
  return role == name;
}

enum class Align { Left, Centre };

struct State {
  bool enabled = true;
  bool focused = false;
  bool selected = false;
};

// One Painter serves one window, since drawn_ adds up over all its elements. It keeps references
// to the canvas and the text renderer, so both must outlive it.
class Painter {
 public:
  Painter(Canvas& canvas, TextRenderer& text, double scale)
      : canvas_(canvas), text_(text), scale_(scale) {}

  // Paints an element, then its children over it in list order, so later siblings cover earlier
  // ones. `background` is the colour already behind the element.
  void node(const Node& n, int depth, Rgb background) {
    if (depth > kMaxDepth || drawn_ >= kMaxDrawn) return;
    const NodeContents& c = n.c;
    Rgb inside = background;
    // An element without a frame, or with an empty or NaN size, draws nothing itself, but its
    // children are still visited below with the inherited background.
    if (c.frame && c.frame->size.width > 0 && c.frame->size.height > 0) {
      ++drawn_;
      State state;
      state.enabled = flag(c, kAXEnabledAttribute, true);
      // Focus comes from the element's own attribute or from the application naming it as focused.
      // An element without a name can be focused only through its attribute.
      state.focused = flag(c, kAXFocusedAttribute, false) ||
                      (c.app != nullptr && !c.name.empty() && c.app->focusedElement == c.name);
      state.selected = flag(c, kAXSelectedAttribute, false);
      // Only the scale is applied: frames are taken as relative to the window's top left corner,
      // and a child's frame is not offset by its parent's.
      Box b{c.frame->origin.x * scale_, c.frame->origin.y * scale_, c.frame->size.width * scale_,
            c.frame->size.height * scale_};
      inside = element(c, b, state, background);
      for (const auto& child : c.children) {
        if (child) node(*child, depth + 1, inside);
      }
      // Drawn after the children so that they cannot cover it. The ring lies inside the frame, 3
      // points wide.
      if (state.focused) canvas_.frame(b.x, b.y, b.w, b.h, 3 * scale_, kFocusRingColour);
      return;
    }
    for (const auto& child : c.children) {
      if (child) node(*child, depth + 1, inside);
    }
  }

  void titleBar(double width) {
    canvas_.fill(0, 0, width, kTitleBarHeight * scale_, kTitleBarColour);
    // The dividing line sits on the bar's last pixels and is at least one pixel thick: at scale 2
    // the bar is 56 pixels high and the line covers rows 54 and 55.
    canvas_.fill(0, kTitleBarHeight * scale_ - std::max(1.0, std::round(scale_)), width,
                 std::max(1.0, std::round(scale_)), borderColour(kTitleBarColour));
  }

  void title(const Window& window, double width) {
    if (!window.title || window.title->empty()) return;
    Box bar{0, 0, width, kTitleBarHeight * scale_};
    label(*window.title, bar, kDarkText, Align::Centre, FontWeight::Bold, true);
  }

 private:
  // In pixels, unlike the frames of the model, which are in points.
  struct Box {
    double x, y, w, h;
  };

  // A thickness in whole pixels, never under one, so that thin lines survive small scales: 1.5
  // points at scale 1 give 2 pixels.
  double line(double points) const { return std::max(1.0, std::round(points * scale_)); }

  // A box with its border; returns the fill, on which its text and children are drawn.
  Rgb boxed(const Box& b, Rgb fill, const State& state, Rgb background) {
    // Fading comes before the border and the returned fill are derived, so both follow the faded
    // colour. A disabled button on the window background becomes (155, 190, 231).
    if (!state.enabled) fill = mix(fill, background, 0.5);
    canvas_.fill(b.x, b.y, b.w, b.h, fill);
    canvas_.frame(b.x, b.y, b.w, b.h, line(1), borderColour(fill));
    return fill;
  }

  // Disabled text moves 55% of the way towards the surface it stands on, so `on` must be the
  // colour really painted there, such as the result of boxed.
  Rgb ink(Rgb on, const State& state) const {
    Rgb colour = textOn(on);
    return state.enabled ? colour : mix(colour, on, 0.55);
  }

  // One line of text in the box, padded, vertically centred, clipped to the box. With `fit`,
  // a line too wide for the box is set smaller, down to the smallest size. Returns the end of
  // the drawn text (pixels), for a caret.
  double label(std::string_view text, const Box& b, Rgb colour, Align align,
               FontWeight weight = FontWeight::Regular, bool fit = false) {
    double size = kFontSize * scale_;
    double room = b.w - 2 * kPadding * scale_;
    ShapedLine shaped = text_.shape(visiblePart(text, b, size), weight, size);
    // At scale 1 a box 100 wide leaves room for 88: text 110 wide is set at 12 * 88 / 110 = 9.6,
    // while text 176 wide would need 6, is held at 8 and gets clipped.
    if (fit && shaped.width() > room && room > 0) {
      double smaller = std::max(kSmallestFontSize * scale_, size * room / shaped.width());
      if (smaller < size) {
        size = smaller;
        // The visible part is cut again because more characters fit across the box at the smaller
        // size.
        shaped = text_.shape(visiblePart(text, b, size), weight, size);
      }
    }
    double x = b.x + kPadding * scale_;
    // Centred text that is too wide starts at the padding, so its beginning stays readable and
    // only its end is clipped.
    if (align == Align::Centre) x = b.x + std::max(kPadding * scale_, (b.w - shaped.width()) / 2);
    double top = b.y + (b.h - text_.lineHeight(weight, size)) / 2;
    // The text is positioned by its baseline, hence the ascent added to the top of the line.
    text_.draw(canvas_.image(), shaped, x, top + text_.ascent(weight, size), clipOf(b), colour);
    return x + shaped.width();
  }

  // A mark (a glyph) in the middle of the box, `size` pixels to the em.
  void centred(std::string_view text, const Box& b, Rgb colour, double size) {
    ShapedLine shaped = text_.shape(text, FontWeight::Bold, size);
    double top = b.y + (b.h - text_.lineHeight(FontWeight::Bold, size)) / 2;
    text_.draw(canvas_.image(), shaped, b.x + (b.w - shaped.width()) / 2,
               top + text_.ascent(FontWeight::Bold, size), canvas_.box(b.x, b.y, b.w, b.h), colour);
  }

  // Lines from the box's top, clipped to it. Returns where a caret after the text goes.
  std::pair<double, double> paragraph(std::string_view text, const Box& b, Rgb colour) {
    double size = kFontSize * scale_;
    double height = text_.lineHeight(FontWeight::Regular, size);
    double ascent = text_.ascent(FontWeight::Regular, size);
    double x = b.x + kPadding * scale_, top = b.y + kPadding * scale_ / 2;
    PixelBox clip = clipOf(b);
    double end = x;
    for (std::string_view l : lines(text)) {
      // Lines that start below the box cannot show, so shaping stops there.
      if (top > b.y + b.h) break;
      ShapedLine shaped = text_.shape(visiblePart(l, b, size), FontWeight::Regular, size);
      text_.draw(canvas_.image(), shaped, x, top + ascent, clip, colour);
      end = x + shaped.width();
      top += height;
    }
    // The loop has already stepped past the last line drawn; one line height back is that line's
    // top.
    return {end, top - height};
  }

  // The start of a line that can reach across the box, so that a long text costs no more to
  // draw than a box full: no glyph of the font is narrower than a tenth of an em, and a
  // character takes at most 4 bytes (combining marks take no room, so a line of nothing else
  // may be cut short; it stays the same cut every time).
  static std::string_view visiblePart(std::string_view text, const Box& b, double size) {
    // A box 100 pixels wide at size 12 gives ceil(100 / 1.2) + 16 = 100 characters, hence 400
    // bytes. The extra 16 leave a margin, and the max guards against a negative width.
    double characters = std::ceil(std::max(0.0, b.w) / (0.1 * size)) + 16;
    double bytes = std::min(4 * characters, static_cast<double>(kMaxDrawnChars));
    return text.substr(0, static_cast<std::size_t>(bytes));
  }

  PixelBox clipOf(const Box& b) const {
    // Keeps text off the border line that boxed draws along the edge. Elements without a border
    // get the same inset.
    double inset = line(1);
    return canvas_.box(b.x + inset, b.y + inset, b.w - 2 * inset, b.h - 2 * inset);
  }

  // A caret after the text, when it lies inside the box (a longer text hides it, as its end).
  void caret(const Box& b, double x, double top, double height) {
    double left = x + line(1), width = line(1.5);
    if (left + width > b.x + b.w - line(1) || top + height > b.y + b.h) return;
    canvas_.fill(left, top, width, height, kDarkText);
  }

  // A square mark of `side` pixels at the left of the box, vertically centred, with `title`
  // beside it.
  Box markBox(const Box& b) const {
    double side = std::min(b.h, 14 * scale_);
    return {b.x + line(2), b.y + (b.h - side) / 2, side, side};
  }

  // Draws one element by role and returns the colour for its children: the new fill where a box
  // was painted for them, otherwise the background passed in. The roles handled first return
  // early; whatever is left gets the general box below.
  Rgb element(const NodeContents& c, const Box& b, const State& state, Rgb background) {
    const std::string& role = c.role;
    if (is(role, kAXStaticTextRole) || is(role, "AXHeading")) {
      std::string text =
          firstText(c, {kAXValueAttribute, kAXTitleAttribute, kAXDescriptionAttribute});
      Rgb colour = ink(background, state);
      if (text.find('\n') != std::string::npos) {
        paragraph(text, b, colour);
      } else {
        label(text, b, colour, Align::Left,
              is(role, "AXHeading") ? FontWeight::Bold : FontWeight::Regular);
      }
      return background;
    }
    if (is(role, kAXTextFieldRole) || is(role, kAXSearchFieldRole) || is(role, kAXComboBoxRole) ||
        is(role, kAXTextAreaRole)) {
      return textInput(c, b, state, background);
    }
    if (is(role, kAXCheckBoxRole) || is(role, kAXRadioButtonRole)) {
      return toggle(c, b, state, background);
    }
    if (is(role, kAXSliderRole) || is(role, kAXProgressIndicatorRole)) {
      return gauge(c, b, state, background);
    }
    if (is(role, kAXDisclosureTriangleRole)) {
      bool expanded = flag(c, kAXExpandedAttribute, false);
      Rgb colour = ink(background, state);
      std::string text =
          (expanded ? "▾ " : "▸ ") + firstText(c, {kAXTitleAttribute, kAXDescriptionAttribute});
      label(text, b, colour, Align::Left);
      return background;
    }
    if (is(role, kAXLinkRole)) {
      Rgb colour = state.enabled ? kLinkText : mix(kLinkText, background, 0.55);
      double end =
          label(firstText(c, {kAXTitleAttribute, kAXValueAttribute, kAXDescriptionAttribute}), b,
                colour, Align::Left);
      // The underline sits half a font size below the middle of the box, near the foot of the
      // centred text: 16 pixels down in a box 20 high at scale 1. Its end is held to the box
      // because label returns the unclipped end.
      double baseline = b.y + b.h / 2 + kFontSize * scale_ / 2;
      double start = b.x + kPadding * scale_;
      canvas_.fill(start, baseline, std::min(end, b.x + b.w) - start, line(1), colour);
      return background;
    }
    Rgb fill = roleColour(role);
    // Only these roles show selection as a fill. The text colour is worked out from the final fill
    // afterwards, so it adapts to the selection colour.
    if (state.selected && (is(role, kAXRowRole) || is(role, kAXCellRole) ||
                           is(role, kAXMenuItemRole) || is(role, kAXButtonRole))) {
      fill = kSelectionColour;
    }
    fill = boxed(b, fill, state, background);
    if (is(role, kAXButtonRole) || is(role, kAXMenuButtonRole) || is(role, kAXImageRole)) {
      std::string text = firstText(c, {kAXTitleAttribute, kAXDescriptionAttribute});
      if (is(role, kAXMenuButtonRole)) text += " ▾";
      label(text, b, ink(fill, state), Align::Centre, FontWeight::Regular, true);
    } else if (is(role, kAXPopUpButtonRole)) {
      std::string title = stringAttribute(c, kAXTitleAttribute);
      std::string value = stringAttribute(c, kAXValueAttribute);
      // When either part is empty, adding the two yields the other one without a stray separator.
      std::string text = title.empty() || value.empty() ? title + value : title + ": " + value;
      Box arrow{b.x + b.w - 20 * scale_, b.y, 20 * scale_, b.h};
      label("▾", arrow, ink(fill, state), Align::Centre);
      // The box is 14 points narrower, and label's own 6 points of padding make up the 20 taken by
      // the arrow. In a control 120 wide, fitted text runs from 6 to 100, where the arrow's box
      // begins.
      label(text, {b.x, b.y, b.w - 14 * scale_, b.h}, ink(fill, state), Align::Left,
            FontWeight::Regular, true);
    } else if (is(role, kAXMenuItemRole) || is(role, kAXCellRole)) {
      label(firstText(c, {kAXTitleAttribute, kAXValueAttribute, kAXDescriptionAttribute}), b,
            ink(fill, state), Align::Left);
    }
    // Containers such as groups, rows and tables, and roles not known here, end up as a plain box
    // without text.
    return fill;
  }

  Rgb textInput(const NodeContents& c, const Box& b, const State& state, Rgb background) {
    Rgb fill = boxed(b, kControlFill, state, background);
    std::string value = stringAttribute(c, kAXValueAttribute);
    bool secure = c.subrole == kAXSecureTextFieldSubrole;
    // The dots replace the value before anything is measured, so the caret follows the dots and
    // the value itself is not drawn.
    if (secure) {
      std::string dots;
      for (std::size_t i = 0, n = std::min(characterCount(value), kMaxDrawnChars); i < n; ++i) {
        dots += "•";
      }
      value = std::move(dots);
    }
    Rgb colour = ink(fill, state);
    if (value.empty()) {
      std::string placeholder = stringAttribute(c, kAXPlaceholderValueAttribute);
      label(placeholder, b, kPlaceholderText, Align::Left);
      // caret leaves a gap of one line after the text; taking it off here puts the caret exactly
      // at the padding, where typing would start.
      if (state.focused) caret(b, b.x + kPadding * scale_ - line(1), b.y + b.h / 4, b.h / 2);
      return fill;
    }
    if (is(c.role, kAXTextAreaRole)) {
      auto [end, top] = paragraph(value, b, colour);
      if (state.focused) {
        caret(b, end, top, text_.lineHeight(FontWeight::Regular, kFontSize * scale_));
      }
      return fill;
    }
    double end = label(value, b, colour, Align::Left);
    if (state.focused) caret(b, end, b.y + b.h / 4, b.h / 2);
    return fill;
  }

  Rgb toggle(const NodeContents& c, const Box& b, const State& state, Rgb background) {
    const Number* value = numberAttribute(c, kAXValueAttribute);
    // 1 is on and 2 is mixed; any other number, or none, is off. Only check boxes show the mixed
    // state: radio buttons, switches and tabs with 2 look off.
    bool on = value != nullptr && value->value == 1;
    bool mixed = value != nullptr && value->value == 2;
    std::string title = firstText(c, {kAXTitleAttribute, kAXDescriptionAttribute});
    if (c.subrole == kAXTabButtonSubrole) {
      Rgb fill = boxed(b, on ? kControlFill : roleColour(kAXTabGroupRole), state, background);
      if (on) canvas_.fill(b.x, b.y + b.h - line(3), b.w, line(3), kAccentColour);
      label(title, b, ink(fill, state), Align::Centre, on ? FontWeight::Bold : FontWeight::Regular,
            true);
      return fill;
    }
    Rgb accent = state.enabled ? kAccentColour : mix(kAccentColour, background, 0.5);
    if (c.subrole == kAXSwitchSubrole) {
      // A track with a knob at its right end when on, at its left when off.
      double h = std::min(b.h, 22 * scale_), w = std::min(b.w, 2 * h);
      double y = b.y + (b.h - h) / 2;
      Rgb track = on ? accent : kTrackColour;
      // The track is a rectangle closed by two discs. In a box of 60 by 30 at scale 1 it is 44 by
      // 22, with disc centres 11 and 33 from the left; the knob, of radius 9, sits on one of them.
      canvas_.fill(b.x + h / 2, y, w - h, h, track);
      canvas_.disc(b.x + h / 2, y + h / 2, h / 2, track);
      canvas_.disc(b.x + w - h / 2, y + h / 2, h / 2, track);
      canvas_.disc(on ? b.x + w - h / 2 : b.x + h / 2, y + h / 2, h / 2 - line(2), kControlFill);
      if (b.w > w + 4 * scale_) {
        label(title, {b.x + w, b.y, b.w - w, b.h}, ink(background, state), Align::Left);
      }
      return background;
    }
    Box mark = markBox(b);
    if (is(c.role, kAXRadioButtonRole)) {
      double r = mark.w / 2;
      // The ring is a large disc with a smaller one painted over it, so the order matters; the dot
      // of a chosen button comes last.
      canvas_.disc(mark.x + r, mark.y + r, r, on ? accent : kControlBorder);
      canvas_.disc(mark.x + r, mark.y + r, r - line(1), on ? accent : kControlFill);
      if (on) canvas_.disc(mark.x + r, mark.y + r, r / 2.5, kControlFill);
    } else {
      canvas_.fill(mark.x, mark.y, mark.w, mark.h, on || mixed ? accent : kControlFill);
      canvas_.frame(mark.x, mark.y, mark.w, mark.h, line(1), on || mixed ? accent : kControlBorder);
      if (on || mixed) centred(on ? "✓" : "–", mark, kLightText, mark.h * 0.85);
    }
    // Where the title should start, measured from the box's left edge. label adds its padding
    // again, so the box passed on begins that much earlier: at scale 1 the text starts at 2 + 14 +
    // 4 = 20 and the box at 14, with its right edge unchanged.
    double after = mark.x + mark.w + line(4) - b.x;
    label(title, {b.x + after - kPadding * scale_, b.y, b.w - after + kPadding * scale_, b.h},
          ink(background, state), Align::Left);
    return background;
  }

  Rgb gauge(const NodeContents& c, const Box& b, const State& state, Rgb background) {
    const Number* value = numberAttribute(c, kAXValueAttribute);
    const Number* low = numberAttribute(c, kAXMinValueAttribute);
    const Number* high = numberAttribute(c, kAXMaxValueAttribute);
    double min = low != nullptr ? low->value : 0;
    double max = high != nullptr ? high->value : 100;
    double v = value != nullptr ? value->value : min;
    // The filled share, from 0 to 1: a value of 30 between 20 and 70 gives 0.2. An empty or
    // reversed range, or a value that is not finite, gives 0 and avoids the division.
    double t = max > min && std::isfinite(v) ? std::clamp((v - min) / (max - min), 0.0, 1.0) : 0;
    Rgb accent = state.enabled ? kAccentColour : mix(kAccentColour, background, 0.5);
    if (is(c.role, kAXProgressIndicatorRole)) {
      boxed(b, kTrackColour, state, background);
      canvas_.fill(b.x, b.y, b.w * t, b.h, accent);
      return background;
    }
    double knob = std::min(b.h, 18 * scale_) / 2;
    // The travel is shortened by the knob's radius at both ends so that the knob stays inside the
    // frame. At scale 1, a slider 118 wide and 20 high runs from 9 to 109, and a share of 0.2 puts
    // the knob at 29.
    double left = b.x + knob, right = b.x + b.w - knob, mid = b.y + b.h / 2;
    double track = line(4);
    canvas_.fill(left, mid - track / 2, right - left, track, kTrackColour);
    double at = left + (right - left) * t;
    canvas_.fill(left, mid - track / 2, at - left, track, accent);
    canvas_.disc(at, mid, knob, kControlBorder);
    canvas_.disc(at, mid, knob - line(1), kControlFill);
    return background;
  }

  Canvas& canvas_;
  TextRenderer& text_;
  double scale_;
  int drawn_ = 0;
};

// Always from 1 to kMaxImageSide, so the image has at least one pixel. NaN fails the comparison
// and gives 1.
int side(double points, double scale) {
  double pixels = std::round(points * scale);
  if (!(pixels >= 1)) return 1;
  return static_cast<int>(std::min<double>(pixels, kMaxImageSide));
}

// The scale at which a drawing of `size` points stays within the limits.
double fittingScale(const Size& size, double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) return 1;
  // The tiny floor avoids dividing by zero for a window without width or height.
  double w = std::max(size.width, 1e-9), h = std::max(size.height, 1e-9);
  double s = std::min({scale, kMaxImageSide / w, kMaxImageSide / h});
  // The side limits alone can still allow too many pixels. 8000 by 6000 points at scale 2 first
  // drop to 1.024, about 50 million pixels, then to sqrt(24e6 / 48e6) = 0.707, about 5657 by 4243.
  if (w * s * h * s > kMaxImagePixels) s = std::sqrt(kMaxImagePixels / (w * h));
  return s;
}

}  // namespace

// A change here does not recolour every control: text inputs, check boxes, radio buttons, sliders,
// progress bars and links are painted with constants of their own. Selected tabs are too, while
// unselected ones use the tab group's entry. Unlisted roles get the grey at the end.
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

// Each channel drops to 60%, rounded down: 236 becomes 141.
Rgb borderColour(Rgb fill) {
  auto darker = [](std::uint8_t v) { return static_cast<std::uint8_t>(v * 6 / 10); };
  return {darker(fill.r), darker(fill.g), darker(fill.b)};
}

// The scale really used can be lower than the one asked for, so callers should take the size from
// the returned image. Only the window node's children are painted; the node's own frame and role
// play no part.
Image renderWindow(const Window& window, double scale, TextRenderer& text) {
  double s = fittingScale(window.frame.size, scale);
  Rgb background = roleColour(kAXWindowRole);
  Canvas canvas(side(window.frame.size.width, s), side(window.frame.size.height, s), background);
  Painter painter(canvas, text, s);
  // Read back from the canvas because its width is rounded and limited, so the title bar spans the
  // real image exactly.
  double width = canvas.image().width;
  painter.titleBar(width);
  if (window.node) {
    for (const auto& child : window.node->c.children) {
      if (child) painter.node(*child, 0, background);
    }
  }
  // Over the elements: a toolbar that fills the top of the window shows the title as well.
  painter.title(window, width);
  return canvas.take();
}

// Uses the same limits as renderWindow, so both give the same image size for the same bounds and
// scale. Only the size of `bounds` matters, not its origin.
Image renderPlain(const Rect& bounds, double scale, Rgb colour) {
  double s = fittingScale(bounds.size, scale);
  Canvas canvas(side(bounds.size.width, s), side(bounds.size.height, s), colour);
  return canvas.take();
}

}  // namespace drivane::platform::sim
