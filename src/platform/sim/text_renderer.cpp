/*
 * Shapes lines of text with HarfBuzz and paints them into an Image from glyph bitmaps rasterised
 * by FreeType. A line goes through shape, which fixes its weight, size and glyph positions, and
 * then through draw, which fetches each glyph's bitmap from a cache and blends it in. Both depend
 * on face, which sets the shared font objects to the size asked for, so even measuring changes
 * state and one renderer must not be used from two threads at once.
 */
#include "platform/sim/text_renderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>

namespace drivane::platform::sim {
namespace {

constexpr const char* kFontFiles[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"};
// Glyph bitmaps kept at most; a drawing needs a few hundred at one or two sizes.
constexpr std::size_t kMaxCachedGlyphs = 8192;
// Without hinting the rasteriser's results do not depend on the hinting engines or their
// settings (FREETYPE_PROPERTIES); greyscale coverage, no subpixel (LCD) filtering.
constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL;

// Turns pixels into 1/64 pixel: 13.5 gives 864. A size that is not finite counts as 1 pixel, and
// the upper limit of 2048 gives 131072, which fits the size's place in the glyph key.
std::int32_t fixedSize(double pixelSize) {
  double size = std::clamp(std::isfinite(pixelSize) ? pixelSize : 1.0, 1.0, 2048.0);
  return static_cast<std::int32_t>(std::lround(size * 64));
}

// The 127 rounds to the nearest value: 0 over 200 at coverage 128 gives 25527 / 255, so 100.
// Coverage 0 keeps the old value and 255 gives the new one exactly.
std::uint8_t blend(std::uint8_t under, std::uint8_t over, unsigned coverage) {
  return static_cast<std::uint8_t>((under * (255 - coverage) + over * coverage + 127) / 255);
}

}  // namespace

struct TextRenderer::Library {
  FT_Library handle = nullptr;
  ~Library() {
    if (handle != nullptr) FT_Done_FreeType(handle);
  }
};

struct TextRenderer::Face {
  FT_Face ft = nullptr;
  hb_font_t* hb = nullptr;
  hb_buffer_t* buffer = nullptr;
  std::int32_t size = 0;
  ~Face() {
    if (buffer != nullptr) hb_buffer_destroy(buffer);
    if (hb != nullptr) hb_font_destroy(hb);  // drops the FreeType face as well
  }
};

TextRenderer::TextRenderer(const std::string& fontFolder) : library_(std::make_unique<Library>()) {
  if (FT_Init_FreeType(&library_->handle) != 0) {
    library_->handle = nullptr;
    return;
  }
  for (int weight = 0; weight < 2; ++weight) {
    std::string path = fontFolder + "/" + kFontFiles[weight];
    FT_Face ft = nullptr;
    if (FT_New_Face(library_->handle, path.c_str(), 0, &ft) != 0) return;
    auto face = std::make_unique<Face>();
    face->ft = ft;
    face->hb = hb_ft_font_create_referenced(ft);
    FT_Done_Face(ft);  // the HarfBuzz font holds its own reference
    hb_ft_font_set_load_flags(face->hb, kLoadFlags);
    face->buffer = hb_buffer_create();
    faces_[weight] = std::move(face);
  }
  ready_ = true;
}

TextRenderer::~TextRenderer() {
  for (auto& face : faces_) face.reset();  // before the library that owns the faces
}

TextRenderer::Face& TextRenderer::face(FontWeight weight, std::int32_t size) {
  Face& f = *faces_[weight == FontWeight::Bold ? 1 : 0];
  if (f.size != size) {
    // At 72 dots per inch a point is a pixel, so the size in 1/64 pixel can be passed as it is.
    // HarfBuzz must then be told, or it would go on shaping with the old size's scale.
    FT_Set_Char_Size(f.ft, 0, size, 72, 72);
    hb_ft_font_changed(f.hb);
    f.size = size;
  }
  return f;
}

ShapedLine TextRenderer::shape(std::string_view text, FontWeight weight, double pixelSize) {
  ShapedLine line;
  line.weight = weight;
  line.size = fixedSize(pixelSize);
  if (!ready_ || text.empty()) return line;
  Face& f = face(weight, line.size);
  hb_buffer_clear_contents(f.buffer);
  hb_buffer_add_utf8(f.buffer, text.data(),
                     static_cast<int>(std::min<std::size_t>(text.size(), 1 << 20)), 0, -1);
  hb_buffer_guess_segment_properties(f.buffer);
  hb_shape(f.hb, f.buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(f.buffer, &count);
  const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(f.buffer, &count);
  line.glyphs.reserve(count);
  std::int32_t pen = 0;
  for (unsigned i = 0; i < count; ++i) {
    // After shaping, codepoint holds a glyph index of the font, not a character. With advances of
    // 600 and 500 and no offsets, the glyphs start at 0 and 600 and the line is 1100 wide, about
    // 17.2 pixels.
    line.glyphs.push_back({info[i].codepoint, pen + position[i].x_offset, position[i].y_offset});
    pen += position[i].x_advance;
  }
  line.advance = pen;
  return line;
}

double TextRenderer::ascent(FontWeight weight, double pixelSize) {
  if (!ready_) return pixelSize * 0.8;
  return static_cast<double>(face(weight, fixedSize(pixelSize)).ft->size->metrics.ascender) / 64;
}

double TextRenderer::lineHeight(FontWeight weight, double pixelSize) {
  if (!ready_) return pixelSize * 1.2;
  return static_cast<double>(face(weight, fixedSize(pixelSize)).ft->size->metrics.height) / 64;
}

const TextRenderer::Bitmap& TextRenderer::glyph(FontWeight weight, std::int32_t size,
                                                std::uint32_t id) {
  // Weight takes bit 63, size the bits from 32 up and the glyph id the low 32, so different glyphs
  // cannot share a key.
  std::uint64_t key = (static_cast<std::uint64_t>(weight == FontWeight::Bold) << 63) |
                      (static_cast<std::uint64_t>(size) << 32) | id;
  if (auto found = glyphs_.find(key); found != glyphs_.end()) return found->second;
  // Emptying the cache ends references handed out before, so a caller must finish with one bitmap
  // before asking for the next, as draw does.
  if (glyphs_.size() >= kMaxCachedGlyphs) glyphs_.clear();
  Bitmap bitmap;
  Face& f = face(weight, size);
  // A glyph that fails to load or render is cached as an empty bitmap, so it draws nothing and is
  // not tried again while the cache lasts.
  if (FT_Load_Glyph(f.ft, id, kLoadFlags) == 0 &&
      FT_Render_Glyph(f.ft->glyph, FT_RENDER_MODE_NORMAL) == 0) {
    const FT_Bitmap& b = f.ft->glyph->bitmap;
    if (b.pixel_mode == FT_PIXEL_MODE_GRAY) {
      bitmap.left = f.ft->glyph->bitmap_left;
      bitmap.top = f.ft->glyph->bitmap_top;
      bitmap.width = static_cast<int>(b.width);
      bitmap.rows = static_cast<int>(b.rows);
      bitmap.coverage.resize(std::size_t{b.width} * std::size_t{b.rows});
      for (int row = 0; row < bitmap.rows; ++row) {
        std::copy_n(b.buffer + static_cast<std::ptrdiff_t>(row) * b.pitch, bitmap.width,
                    bitmap.coverage.begin() + static_cast<std::ptrdiff_t>(row) * bitmap.width);
      }
    }
  }
  return glyphs_.emplace(key, std::move(bitmap)).first->second;
}

void TextRenderer::draw(Image& image, const ShapedLine& line, double x, double baseline,
                        const PixelBox& clip, Rgb colour) {
  if (!ready_ || line.glyphs.empty()) return;
  int x0 = std::max(clip.x0, 0), y0 = std::max(clip.y0, 0);
  int x1 = std::min(clip.x1, image.width), y1 = std::min(clip.y1, image.height);
  if (x1 <= x0 || y1 <= y0 || !std::isfinite(x) || !std::isfinite(baseline)) return;
  if (std::abs(x) > 1e7 || std::abs(baseline) > 1e7) return;
  // Whole-pixel origins: the same glyph looks the same wherever it is.
  const long originX = std::lround(x * 64), originY = std::lround(baseline);
  for (const ShapedLine::Glyph& g : line.glyphs) {
    // Adding 32, half a pixel, before the shift rounds to the nearest pixel: 666 + 100 + 32 is
    // 798, which gives 12.
    long penX = (originX + g.x + 32) >> 6;
    if (penX > x1) break;  // left to right: the rest lies further right
    const Bitmap& b = glyph(line.weight, line.size, g.id);
    // Bitmap tops and glyph offsets count upwards from the baseline, image rows downwards, hence
    // the minus signs: baseline 20 and top 9 start at row 11.
    long left = penX + b.left, top = originY - b.top - ((g.y + 32) >> 6);
    long cx0 = std::max<long>(left, x0), cx1 = std::min<long>(left + b.width, x1);
    long cy0 = std::max<long>(top, y0), cy1 = std::min<long>(top + b.rows, y1);
    for (long row = cy0; row < cy1; ++row) {
      const std::uint8_t* coverage =
          &b.coverage[static_cast<std::size_t>((row - top) * b.width + (cx0 - left))];
      std::uint8_t* pixel =
          &image.pixels[(static_cast<std::size_t>(row) * static_cast<std::size_t>(image.width) +
                         static_cast<std::size_t>(cx0)) *
                        4];
      for (long column = cx0; column < cx1; ++column, ++coverage, pixel += 4) {
        unsigned a = *coverage;
        if (a == 0) continue;
        pixel[0] = blend(pixel[0], colour.r, a);
        pixel[1] = blend(pixel[1], colour.g, a);
        pixel[2] = blend(pixel[2], colour.b, a);
      }
    }
  }
}

}  // namespace drivane::platform::sim
