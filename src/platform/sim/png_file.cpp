/*
 * Decodes a PNG file in two libpng steps: the header is read and the size checked before the pixel
 * buffer is allocated and filled.
 */
#include "platform/sim/png_file.h"

#include <png.h>

#include <cstring>

namespace drivane::platform::sim {

std::optional<Image> readPng(const std::string& path, std::string& error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    error = png.message[0] != '\0' ? png.message : "cannot read the file";
    png_image_free(&png);
    return std::nullopt;
  }
  // Set before PNG_IMAGE_SIZE is used, which depends on the format: at four bytes per pixel, 100
  // by 50 takes 20000 bytes, and the largest accepted image 1 GiB.
  png.format = PNG_FORMAT_RGBA;
  if (png.width == 0 || png.height == 0 || png.width > 16384 || png.height > 16384) {
    error = "unsupported image size";
    png_image_free(&png);
    return std::nullopt;
  }
  Image image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) == 0) {
    error = png.message[0] != '\0' ? png.message : "cannot decode the image";
    png_image_free(&png);
    return std::nullopt;
  }
  return image;
}

}  // namespace drivane::platform::sim
