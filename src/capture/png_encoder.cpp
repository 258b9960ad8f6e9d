#include "capture/png_encoder.h"

#include <libdeflate.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <memory>

#include "server/helper_error.h"

namespace drivane::PngEncoder {
namespace {

// The PNG writer lets the caller supply the zlib stream through a plain function without a
// context argument; the compressor of the running call reaches it through this pointer.
thread_local libdeflate_compressor* currentCompressor = nullptr;

unsigned char* compressWithLibdeflate(unsigned char* data, int length, int* outLength, int);

}  // namespace
}  // namespace drivane::PngEncoder

#define STBIW_ZLIB_COMPRESS drivane::PngEncoder::compressWithLibdeflate
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace drivane::PngEncoder {
namespace {

using platform::Image;

// One fixed filter for every row and a fast compression level; chosen by measurement on real
// window images (docs/performance.md): trying all five filters per row costs more time than
// the few per cent it saves.
constexpr int kFilter = 4;  // Paeth
constexpr int kCompressionLevel = 2;

unsigned char* compressWithLibdeflate(unsigned char* data, int length, int* outLength, int) {
  libdeflate_compressor* compressor = currentCompressor;
  if (compressor == nullptr || length < 0) return nullptr;
  std::size_t bound = libdeflate_zlib_compress_bound(compressor, static_cast<std::size_t>(length));
  // The writer adds its chunk headers to the stream length in an int.
  if (bound > static_cast<std::size_t>(INT_MAX) - 64) return nullptr;
  // The writer releases the stream with free().
  auto* out = static_cast<unsigned char*>(std::malloc(bound));
  if (out == nullptr) return nullptr;
  std::size_t written =
      libdeflate_zlib_compress(compressor, data, static_cast<std::size_t>(length), out, bound);
  if (written == 0) {
    std::free(out);
    return nullptr;
  }
  *outLength = static_cast<int>(written);
  return out;
}

struct CompressorDeleter {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

class CompressorScope {
 public:
  explicit CompressorScope(libdeflate_compressor* compressor) { currentCompressor = compressor; }
  ~CompressorScope() { currentCompressor = nullptr; }
  CompressorScope(const CompressorScope&) = delete;
  CompressorScope& operator=(const CompressorScope&) = delete;
};

void useFixedFilter() {
  static const bool once = [] {
    stbi_write_force_png_filter = kFilter;
    return true;
  }();
  (void)once;
}

bool opaque(const Image& image) {
  for (std::size_t i = 3; i < image.pixels.size(); i += 4)
    if (image.pixels[i] != 255) return false;
  return true;
}

std::vector<std::uint8_t> dropAlpha(const Image& image) {
  std::size_t count = image.pixels.size() / 4;
  std::vector<std::uint8_t> rgb(count * 3);
  const std::uint8_t* in = image.pixels.data();
  std::uint8_t* out = rgb.data();
  for (std::size_t i = 0; i < count; ++i, in += 4, out += 3) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  }
  return rgb;
}

struct FreeDeleter {
  void operator()(unsigned char* bytes) const { std::free(bytes); }
};

}  // namespace

std::vector<std::uint8_t> encode(const Image& image) {
  const std::size_t width = image.width > 0 ? static_cast<std::size_t>(image.width) : 0;
  const std::size_t height = image.height > 0 ? static_cast<std::size_t>(image.height) : 0;
  // The writer counts the filtered rows in an int.
  if (width == 0 || height == 0 || image.pixels.size() != width * height * 4 ||
      (width * 4 + 1) > static_cast<std::size_t>(INT_MAX) / height)
    throw fail("internal", "PNG encoding failed");

  std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(kCompressionLevel));
  if (!compressor) throw fail("internal", "PNG encoder unavailable");
  useFixedFilter();

  const bool dropsAlpha = opaque(image);
  std::vector<std::uint8_t> rgb;
  if (dropsAlpha) rgb = dropAlpha(image);
  const int channels = dropsAlpha ? 3 : 4;
  const unsigned char* pixels = dropsAlpha ? rgb.data() : image.pixels.data();

  int length = 0;
  std::unique_ptr<unsigned char, FreeDeleter> file;
  {
    CompressorScope scope(compressor.get());
    file.reset(stbi_write_png_to_mem(pixels, image.width * channels, image.width, image.height,
                                     channels, &length));
  }
  if (!file || length <= 0) throw fail("internal", "PNG encoding failed");
  return std::vector<std::uint8_t>(file.get(), file.get() + length);
}

}  // namespace drivane::PngEncoder
