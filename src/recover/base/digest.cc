/*
 * Hex-encodes bytes and computes one-shot SHA-256 digests through Sha256Stream; value_hash refuses
 * text that is not strict UTF-8 before digesting it.
 */
#include "recover/base/digest.h"

#include "recover/base/crypto.h"
#include "recover/base/errors.h"
#include "recover/base/json.h"

namespace corvane::recover {

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

}  // namespace

std::string lower_hex(std::span<const std::uint8_t> bytes) {
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    // High nibble first: byte 0x3A gives "3a".
    hex.push_back(HEX_DIGITS[byte >> 4]);
    hex.push_back(HEX_DIGITS[byte & 0x0F]);
  }
  return hex;
}

std::string digest(std::span<const std::uint8_t> data) {
  Sha256Stream stream;
  stream.update(data);
  return stream.hex_digest();
}

std::string digest(std::string_view data) {
  // Views the same bytes as unsigned; nothing is copied.
  return digest(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

std::string value_hash(std::string_view text) {
  if (!is_strict_utf8(text)) throw MalformedData("text has no strict UTF-8 form");
  return digest(text);
}

}  // namespace corvane::recover
