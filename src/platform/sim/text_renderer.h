// Text for the simulated desktop's drawn windows: shaped with HarfBuzz and rasterised with
// FreeType from font files loaded by path (never through the user's font configuration), with
// hinting off and plain greyscale antialiasing, glyphs placed on whole pixels, so that the same
// text gives the same pixels on every machine with the same packages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/image.h"
#include "platform/sim/rgb.h"

namespace drivane::platform::sim {

enum class FontWeight { Regular, Bold };

// A rectangle of pixels, [x0, x1) x [y0, y1).
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// One line of text, shaped: glyphs with their positions in 1/64 pixel from the line's start.
struct ShapedLine {
  struct Glyph {
    std::uint32_t id;
    std::int32_t x, y;
  };
  FontWeight weight = FontWeight::Regular;
  std::int32_t size = 0;  // pixel size, 1/64 pixel
  std::vector<Glyph> glyphs;
  std::int32_t advance = 0;  // the whole line's width, 1/64 pixel
  double width() const { return advance / 64.0; }
};

class TextRenderer {
 public:
  // The fonts of the folder that scripts/setup.sh installs (fonts-dejavu-core).
  static constexpr const char* kDefaultFontFolder = DRIVANE_SIM_FONT_FOLDER;

  // Loads the regular and bold sans-serif faces from `fontFolder`. When either cannot be read,
  // the renderer stays usable but draws no text (`ready()` is false).
  explicit TextRenderer(const std::string& fontFolder = kDefaultFontFolder);
  ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  bool ready() const { return ready_; }

  // One line (no line breaks inside) at `pixelSize` pixels to the em.
  ShapedLine shape(std::string_view text, FontWeight weight, double pixelSize);
  // The distance from the top of a line to its baseline, and from one baseline to the next.
  double ascent(FontWeight weight, double pixelSize);
  double lineHeight(FontWeight weight, double pixelSize);

  // Draws the line with its start at `x` and its baseline at `baseline` (pixels), blending the
  // glyphs' coverage over the image in `colour`, touching no pixel outside `clip`.
  void draw(Image& image, const ShapedLine& line, double x, double baseline, const PixelBox& clip,
            Rgb colour);

 private:
  struct Face;
  struct Bitmap {
    int left = 0, top = 0, width = 0, rows = 0;
    std::vector<std::uint8_t> coverage;
  };
  Face& face(FontWeight weight, std::int32_t size);
  const Bitmap& glyph(FontWeight weight, std::int32_t size, std::uint32_t id);

  struct Library;
  std::unique_ptr<Library> library_;
  std::unique_ptr<Face> faces_[2];
  bool ready_ = false;
  // Rasterised glyphs by weight, size and glyph id; emptied when it grows past its limit.
  std::unordered_map<std::uint64_t, Bitmap> glyphs_;
};

}  // namespace drivane::platform::sim
