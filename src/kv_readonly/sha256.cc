/*
 * Wraps an OpenSSL EVP digest context that the constructor sets up for SHA-256. update() feeds
 * bytes into it, and hex_digest() finalizes it and spells the result out as two lower-case hex
 * digits per byte. Each OpenSSL failure becomes a std::runtime_error.
 */
#include "kv_readonly/sha256.h"

#include <array>
#include <stdexcept>

namespace corvane::kv_readonly {

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 setup failed");
  }
}

void Sha256::update(Bytes data) {
  if (EVP_DigestUpdate(context_.get(), data.data(), data.size()) != 1) {
    throw std::runtime_error("SHA-256 update failed");
  }
}

std::string Sha256::hex_digest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> hash{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), hash.data(), &length) != 1) {
    throw std::runtime_error("SHA-256 final failed");
  }
  std::string hex;
  hex.reserve(std::size_t{2} * length);
  for (unsigned int i = 0; i < length; ++i) {
    // The high nibble comes first, so a byte 0x3a becomes "3a".
    hex.push_back(HEX_DIGITS[hash[i] >> 4]);
    hex.push_back(HEX_DIGITS[hash[i] & 0x0F]);
  }
  return hex;
}

}  // namespace corvane::kv_readonly
