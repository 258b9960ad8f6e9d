// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace drivane::Base64 {

std::string encode(std::span<const std::uint8_t> bytes);

}  // namespace drivane::Base64
