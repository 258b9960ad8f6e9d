#include "capture/png_encoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "capture/opacity.h"
#include "common/helper_error.h"

// The file is the PNG signature, one IHDR chunk, the image data (rows, each prefixed by its
// filter type, as one zlib stream) in IDAT chunks, and IEND. libdeflate compresses the whole
// stream in one call, several times faster than zlib at the same size, and computes the chunk
// checksums. Chosen against the alternatives by measurement (docs/performance.md).
namespace drivane::PngEncoder {
namespace {

using platform::Image;

constexpr int kCompressionLevel = 2;

// Every row is stored as its difference from the row above ("Up"), the cheapest filter to
// compute. On window images (docs/performance.md) the files are within 4 per cent of choosing
// the best filter per row for flat areas and text, 14 per cent larger for a photograph.
constexpr std::uint8_t kUpFilter = 2;

constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// A chunk holds at most 2^31 - 1 bytes; longer image data goes in several.
constexpr std::size_t kMaxChunk = 0x7fffffff;

// Kept between encodings up to this size; an image needing more is rare and its buffers go.
constexpr std::size_t kMaxKept = 32u << 20;

// Row y as stored: each byte minus the same byte of the row above (zeros above the first row),
// dropping alpha when `channels` is 3.
void filterRow(const Image& image, int y, int channels, std::uint8_t* out) {
  const std::size_t width = static_cast<std::size_t>(image.width);
  const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * width * 4;
  if (channels == 4) {
    if (y == 0) {
      std::memcpy(out, row, width * 4);
      return;
    }
    const std::uint8_t* above = row - width * 4;
    for (std::size_t i = 0; i < width * 4; ++i)
      out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
    return;
  }
  if (y == 0) {
    for (std::size_t x = 0; x < width; ++x, row += 4, out += 3) {
      out[0] = row[0];
      out[1] = row[1];
      out[2] = row[2];
    }
    return;
  }
  const std::uint8_t* above = row - width * 4;
  for (std::size_t x = 0; x < width; ++x, row += 4, above += 4, out += 3) {
    out[0] = static_cast<std::uint8_t>(row[0] - above[0]);
    out[1] = static_cast<std::uint8_t>(row[1] - above[1]);
    out[2] = static_cast<std::uint8_t>(row[2] - above[2]);
  }
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void putChunk(std::vector<std::uint8_t>& out, const char type[4], const std::uint8_t* data,
              std::size_t length) {
  put32(out, static_cast<std::uint32_t>(length));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + length);
  put32(out, libdeflate_crc32(0, out.data() + start, length + 4));
}

}  // namespace

void Buffers::CompressorDeleter::operator()(libdeflate_compressor* compressor) const {
  libdeflate_free_compressor(compressor);
}

std::uint8_t* Buffers::Bytes::atLeast(std::size_t size) {
  if (size > capacity) {
    data.reset();
    capacity = 0;
    data.reset(new std::uint8_t[size]);
    capacity = size;
  }
  return data.get();
}

void Buffers::Bytes::releaseIfHuge() {
  if (capacity > kMaxKept) {
    data.reset();
    capacity = 0;
  }
}

Buffers::Buffers() = default;
Buffers::~Buffers() = default;

std::vector<std::uint8_t> encode(const Image& image) {
  Buffers buffers;
  return encode(image, buffers);
}

std::vector<std::uint8_t> encode(const Image& image, Buffers& buffers) {
  // An image without pixels has no PNG form.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() !=
          static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
    throw fail("internal", "PNG encoding failed");

  std::lock_guard lock(buffers.lock_);
  if (!buffers.compressor_)
    buffers.compressor_.reset(libdeflate_alloc_compressor(kCompressionLevel));
  if (!buffers.compressor_) throw fail("internal", "PNG encoder unavailable");
  libdeflate_compressor* compressor = buffers.compressor_.get();

  struct Release {
    Buffers& buffers;
    ~Release() {
      buffers.raw_.releaseIfHuge();
      buffers.compressed_.releaseIfHuge();
    }
  } release{buffers};

  try {
    const int channels = Opacity::allOpaque(image) ? 3 : 4;
    // The filtered rows, each after its filter type byte.
    const std::size_t stride = static_cast<std::size_t>(image.width) * channels + 1;
    const std::size_t rawLength = stride * static_cast<std::size_t>(image.height);
    std::uint8_t* raw = buffers.raw_.atLeast(rawLength);
    for (int y = 0; y < image.height; ++y) {
      std::uint8_t* out = raw + static_cast<std::size_t>(y) * stride;
      out[0] = kUpFilter;
      filterRow(image, y, channels, out + 1);
    }

    const std::size_t bound = libdeflate_zlib_compress_bound(compressor, rawLength);
    std::uint8_t* compressed = buffers.compressed_.atLeast(bound);
    const std::size_t compressedLength =
        libdeflate_zlib_compress(compressor, raw, rawLength, compressed, bound);
    if (compressedLength == 0) throw fail("internal", "PNG encoding failed");

    std::vector<std::uint8_t> file;
    file.reserve(compressedLength + 128);
    file.insert(file.end(), kSignature, kSignature + 8);
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(image.width));
    put32(header, static_cast<std::uint32_t>(image.height));
    header.insert(header.end(), {8, static_cast<std::uint8_t>(channels == 4 ? 6 : 2), 0, 0, 0});
    putChunk(file, "IHDR", header.data(), header.size());
    for (std::size_t done = 0; done < compressedLength;) {
      const std::size_t n = std::min(kMaxChunk, compressedLength - done);
      putChunk(file, "IDAT", compressed + done, n);
      done += n;
    }
    putChunk(file, "IEND", nullptr, 0);
    return file;
  } catch (const std::bad_alloc&) {
    throw fail("internal", "PNG encoding failed");
  }
}

}  // namespace drivane::PngEncoder
