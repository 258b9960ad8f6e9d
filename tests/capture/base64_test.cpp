#include "capture/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_testing.h"

namespace drivane {
namespace {

std::vector<std::uint8_t> bytesOf(const std::string& s) {
  return {s.begin(), s.end()};
}

TEST(Base64, EncodesTheStandardVectorsWithPadding) {
  // RFC 4648 section 10: every input length modulo 3, and the two characters beyond the
  // alphanumerics ('+' and '/').
  struct Case {
    std::vector<std::uint8_t> in;
    std::string out;
  };
  const Case cases[] = {
      {bytesOf(""), ""},
      {bytesOf("f"), "Zg=="},
      {bytesOf("fo"), "Zm8="},
      {bytesOf("foo"), "Zm9v"},
      {bytesOf("foob"), "Zm9vYg=="},
      {bytesOf("fooba"), "Zm9vYmE="},
      {bytesOf("foobar"), "Zm9vYmFy"},
      {{0xfb, 0xff}, "+/8="},
      {{0x00, 0x00, 0x00}, "AAAA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(Base64::encode(c.in), c.out);
  }
}

TEST(Base64, LongInputIsOneUnbrokenLineThatDecodesBack) {
  // Over three megabytes, so that the text is produced in more than one piece; one byte past a
  // multiple of 3, so the end is padded with two "=".
  std::vector<std::uint8_t> bytes(3 * 1024 * 1024 + 4);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 11));

  std::string text = Base64::encode(bytes);

  EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
  EXPECT_EQ(text.find_first_of(std::string("\r\n\0", 3)), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "==");
  EXPECT_EQ(testing::decodeBase64(text), bytes);
}

}  // namespace
}  // namespace drivane
