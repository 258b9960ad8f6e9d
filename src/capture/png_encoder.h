// PNG encoding of captured window images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/image.h"

struct libdeflate_compressor;

namespace drivane::PngEncoder {

// Working memory kept from one encoding to the next. A window image is megabytes, and first
// touching that much fresh memory costs more than compressing it. Encodings that share one
// Buffers run one at a time. Buffers grown for an image far larger than a window image are
// released after use.
class Buffers {
 public:
  Buffers();
  ~Buffers();
  Buffers(const Buffers&) = delete;
  Buffers& operator=(const Buffers&) = delete;

 private:
  friend std::vector<std::uint8_t> encode(const platform::Image& image, Buffers& buffers);
  struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const;
  };
  // Bytes without initialisation: every byte used is written first.
  struct Bytes {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t capacity = 0;
    std::uint8_t* atLeast(std::size_t size);
    void releaseIfHuge();
  };
  std::mutex lock_;
  std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor_;
  Bytes raw_;
  Bytes compressed_;
};

// The bytes of a complete PNG file showing `image` (8 bits per channel, not interlaced). An
// image whose pixels are all opaque is written without its alpha channel: the file shows the
// same pixels, smaller and sooner. Throws "internal" / "PNG encoder unavailable" when the
// compressor cannot be set up and "internal" / "PNG encoding failed" when the file cannot be
// written, an empty image included.
std::vector<std::uint8_t> encode(const platform::Image& image, Buffers& buffers);
// The same with buffers of its own.
std::vector<std::uint8_t> encode(const platform::Image& image);

}  // namespace drivane::PngEncoder
