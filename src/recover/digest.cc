#include "recover/digest.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

#include "recover/errors.h"
#include "recover/json.h"

namespace corvane::recover {

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

}  // namespace

std::string digest(std::span<const std::uint8_t> data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> hash{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), hash.data(), &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(HEX_DIGITS[hash[i] >> 4]);
    hex.push_back(HEX_DIGITS[hash[i] & 0x0F]);
  }
  return hex;
}

std::string digest(std::string_view data) {
  return digest(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

std::string value_hash(std::string_view text) {
  if (!is_strict_utf8(text)) throw MalformedData("text has no strict UTF-8 form");
  return digest(text);
}

}  // namespace corvane::recover
