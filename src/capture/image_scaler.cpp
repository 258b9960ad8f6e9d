#include "capture/image_scaler.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace drivane::ImageScaler {
namespace {

using platform::Image;

// Area averaging. The full-chroma flags keep the conversion in full-resolution colour; without
// them the library subsamples chroma internally and small images come out visibly wrong.
// Bit-exact output makes results the same on every processor.
constexpr int kFlags =
    SWS_AREA | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

struct SwsDeleter {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// The serving process writes nothing to standard error; the library would log warnings there.
void silenceLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Far beyond any display. A larger target is refused like a bitmap that cannot be allocated,
// rather than trying to allocate it.
constexpr int kMaxEdge = 32768;

bool valid(const Image& image) {
  return image.width > 0 && image.height > 0 &&
         image.pixels.size() ==
             static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
}

bool opaque(const Image& image) {
  for (std::size_t i = 3; i < image.pixels.size(); i += 4)
    if (image.pixels[i] != 255) return false;
  return true;
}

void premultiply(std::vector<std::uint8_t>& pixels) {
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    unsigned a = pixels[i + 3];
    for (std::size_t c = 0; c < 3; ++c)
      pixels[i + c] = static_cast<std::uint8_t>((pixels[i + c] * a + 127) / 255);
  }
}

void unpremultiply(std::vector<std::uint8_t>& pixels) {
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    unsigned a = pixels[i + 3];
    if (a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      unsigned v = a == 0 ? 0 : (pixels[i + c] * 255 + a / 2) / a;
      pixels[i + c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
    }
  }
}

}  // namespace

std::optional<Image> scale(const Image& image, int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxEdge || height > kMaxEdge || !valid(image) ||
      image.width > kMaxEdge || image.height > kMaxEdge)
    return std::nullopt;
  silenceLibraryLog();
  std::unique_ptr<SwsContext, SwsDeleter> context(
      sws_getContext(image.width, image.height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_RGBA,
                     kFlags, nullptr, nullptr, nullptr));
  if (!context) return std::nullopt;
  try {
    const bool premultiplied = !opaque(image);
    std::vector<std::uint8_t> premultipliedCopy;
    const std::uint8_t* source = image.pixels.data();
    if (premultiplied) {
      premultipliedCopy = image.pixels;
      premultiply(premultipliedCopy);
      source = premultipliedCopy.data();
    }
    Image scaled{width, height,
                 std::vector<std::uint8_t>(static_cast<std::size_t>(width) *
                                           static_cast<std::size_t>(height) * 4)};
    const std::uint8_t* sourcePlanes[4] = {source, nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {image.width * 4, 0, 0, 0};
    std::uint8_t* targetPlanes[4] = {scaled.pixels.data(), nullptr, nullptr, nullptr};
    const int targetStrides[4] = {width * 4, 0, 0, 0};
    if (sws_scale(context.get(), sourcePlanes, sourceStrides, 0, image.height, targetPlanes,
                  targetStrides) != height)
      return std::nullopt;
    if (premultiplied) unpremultiply(scaled.pixels);
    return scaled;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace drivane::ImageScaler
