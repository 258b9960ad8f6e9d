// Reading a PNG file into an RGBA image (libpng's simplified interface).
#pragma once

#include <optional>
#include <string>

#include "platform/image.h"

namespace drivane::platform::sim {

// The decoded image, or none with `error` saying why.
std::optional<Image> readPng(const std::string& path, std::string& error);

}  // namespace drivane::platform::sim
