#include "recover/digest.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

#include "recover/errors.h"
#include "recover/json.h"

namespace corvane::recover {

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

std::string lower_hex(std::span<const unsigned char> hash) {
  std::string hex;
  hex.reserve(2 * hash.size());
  for (const unsigned char byte : hash) {
    hex.push_back(HEX_DIGITS[byte >> 4]);
    hex.push_back(HEX_DIGITS[byte & 0x0F]);
  }
  return hex;
}

}  // namespace

std::string digest(std::span<const std::uint8_t> data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> hash{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), hash.data(), &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return lower_hex(std::span(hash).first(length));
}

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 setup failed");
  }
}

void Sha256Stream::update(std::span<const std::uint8_t> data) {
  if (EVP_DigestUpdate(context_.get(), data.data(), data.size()) != 1) {
    throw std::runtime_error("SHA-256 update failed");
  }
}

std::string Sha256Stream::hex_digest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> hash{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), hash.data(), &length) != 1) {
    throw std::runtime_error("SHA-256 final failed");
  }
  return lower_hex(std::span(hash).first(length));
}

std::string digest(std::string_view data) {
  return digest(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

std::string value_hash(std::string_view text) {
  if (!is_strict_utf8(text)) throw MalformedData("text has no strict UTF-8 form");
  return digest(text);
}

}  // namespace corvane::recover
