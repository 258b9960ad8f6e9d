#include "capture/base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace drivane::Base64 {

std::string encode(std::span<const std::uint8_t> bytes) {
  // EVP_EncodeBlock takes an int length, so long inputs go in chunks; a chunk length that is a
  // multiple of 3 keeps padding out of every chunk but the last.
  constexpr std::size_t kChunk = 3 * (1 << 20);
  std::string text((bytes.size() + 2) / 3 * 4, '\0');
  auto* out = reinterpret_cast<unsigned char*>(text.data());
  for (std::size_t done = 0; done < bytes.size();) {
    std::size_t n = std::min(kChunk, bytes.size() - done);
    out += EVP_EncodeBlock(out, bytes.data() + done, static_cast<int>(n));
    done += n;
  }
  return text;
}

}  // namespace drivane::Base64
