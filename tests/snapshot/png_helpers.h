// Reading back the images of snapshot replies, and writing pictures for test scenes.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image.h"

namespace drivane::testing {

// Standard Base64 with padding; none on any character outside the alphabet.
inline std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
  auto sextet = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Empty text passes and decodes to an empty vector, not to none.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // '=' counts as padding only in the third or fourth place of the last group. Once one is
      // seen, the branch below rejects any other character, so "TQ==" decodes and "TQ=A" does not.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++padding;
      } else if (padding != 0 || (v[k] = sextet(c)) < 0) {
        return std::nullopt;
      }
    }
    // Four sextets make 24 bits, and each '=' drops one byte from the end. "TWE=" gives 19, 22, 4,
    // 0, so bits is 0x4D6100 and the bytes 0x4D and 0x61 are kept.
    std::uint32_t bits = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(bits >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(bits));
  }
  return out;
}

// The RGBA pixels of a PNG file's bytes; none when they are no PNG.
inline std::optional<platform::Image> decodePng(const std::vector<std::uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  // Must be set before PNG_IMAGE_SIZE, which depends on it. libpng converts any source format to
  // four bytes per pixel, so a 2 by 3 picture needs 24 bytes.
  image.format = PNG_FORMAT_RGBA;
  platform::Image out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

inline bool writePng(const std::string& path, const platform::Image& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGBA;
  // A row stride of 0 means rows without gaps, so `pixels` must hold width * height * 4 bytes.
  return png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(), 0, nullptr) != 0;
}

struct Rgba {
  std::uint8_t r, g, b, a;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

inline Rgba pixelAt(const platform::Image& image, int x, int y) {
  // No bounds check: x and y must lie inside the image. With width 10, pixel (3, 2) starts at byte
  // (2 * 10 + 3) * 4 = 92.
  const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

inline std::ostream& operator<<(std::ostream& out, const Rgba& c) {
  // Without the int casts the stream would print the channels as characters.
  return out << "rgba(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a)
             << ")";
}

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "drivane-XXXXXX").string();
    // mkdtemp replaces the X characters in place, hence the writable string. On failure path_
    // stays empty and the destructor removes nothing.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload reports failures here instead of throwing out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the same folder a second time, possibly while the other object still uses
  // it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

}  // namespace drivane::testing
