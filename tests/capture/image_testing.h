// Small images with known pixels, and the way back from the capture's output to pixels.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/image.h"

namespace drivane::testing {

struct Rgba {
  std::uint8_t r, g, b, a;
  friend bool operator==(const Rgba&, const Rgba&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << "rgba(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a)
               << ")";
  }
};

inline platform::Image solid(int width, int height, Rgba colour) {
  platform::Image image{width, height,
                        std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = colour.r;
    image.pixels[i + 1] = colour.g;
    image.pixels[i + 2] = colour.b;
    image.pixels[i + 3] = colour.a;
  }
  return image;
}

// Each pixel from a function of its position.
template <typename F>
platform::Image drawn(int width, int height, F colourAt) {
  platform::Image image{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      Rgba c = colourAt(x, y);
      image.pixels.insert(image.pixels.end(), {c.r, c.g, c.b, c.a});
    }
  return image;
}

// A one-pixel black and white checkerboard.
inline platform::Image checkerboard(int width, int height) {
  return drawn(width, height, [](int x, int y) {
    std::uint8_t v = (x + y) % 2 ? 255 : 0;
    return Rgba{v, v, v, 255};
  });
}

inline Rgba pixelAt(const platform::Image& image, int x, int y) {
  const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Writes `image` as a PNG file with libpng; fails the test when it cannot.
inline void writePng(const std::string& path, const platform::Image& image) {
  png_image header{};
  header.version = PNG_IMAGE_VERSION;
  header.width = static_cast<png_uint_32>(image.width);
  header.height = static_cast<png_uint_32>(image.height);
  header.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&header, path.c_str(), 0, image.pixels.data(), 0, nullptr))
    ADD_FAILURE() << "cannot write " << path << ": " << header.message;
}

// Decodes a PNG file to 8-bit RGBA; fails the test (empty image) when it is not one.
inline platform::Image decodePng(const std::vector<std::uint8_t>& file) {
  png_image header{};
  header.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&header, file.data(), file.size())) {
    ADD_FAILURE() << "not a PNG file: " << header.message;
    return {};
  }
  header.format = PNG_FORMAT_RGBA;
  platform::Image image{static_cast<int>(header.width), static_cast<int>(header.height),
                        std::vector<std::uint8_t>(PNG_IMAGE_SIZE(header))};
  if (!png_image_finish_read(&header, nullptr, image.pixels.data(), 0, nullptr)) {
    ADD_FAILURE() << "PNG does not decode: " << header.message;
    return {};
  }
  return image;
}

// Standard Base64 back to bytes; fails the test on text that is not canonical padded Base64.
inline std::vector<std::uint8_t> decodeBase64(const std::string& text) {
  if (text.size() % 4 != 0 || text.find_first_of("\r\n") != std::string::npos) {
    ADD_FAILURE() << "not padded single-line Base64 (" << text.size() << " characters)";
    return {};
  }
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
  int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) {
    ADD_FAILURE() << "invalid Base64";
    return {};
  }
  // The decoder counts the padding as zero bytes.
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  bytes.resize(static_cast<std::size_t>(n) - padding);
  return bytes;
}

inline platform::Image decodeCapture(const std::string& base64) {
  return decodePng(decodeBase64(base64));
}

}  // namespace drivane::testing
