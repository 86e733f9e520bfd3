/*
 * Reads, checks and creates UUID texts. Every UUID written goes through canonical_text, which
 * writes 16 bytes as lower-case hexadecimal in groups of 8-4-4-4-12. read_lenient turns a loosely
 * written text into those bytes, and a text counts as canonical only when rewriting its bytes
 * gives it back unchanged. Random and name-based UUIDs get their version and variant bits from
 * with_version before they are written.
 */
#include "recover/base/uuid.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "recover/base/crypto.h"
#include "recover/base/errors.h"
#include "recover/base/hex.h"

namespace corvane::recover {

namespace {

using UuidBytes = std::array<std::uint8_t, 16>;

constexpr char HEX_DIGITS[] = "0123456789abcdef";

void erase_all(std::string& text, std::string_view needle) {
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at)) {
    text.erase(at, needle.size());
  }
}

// The lenient reading: every "urn:" and "uuid:" removed, braces stripped from both
// ends, hyphens removed, then exactly 32 hexadecimal digits of either case.
std::optional<UuidBytes> read_lenient(std::string text) {
  erase_all(text, "urn:");
  erase_all(text, "uuid:");
  const auto first = text.find_first_not_of("{}");
  if (first == std::string::npos) return std::nullopt;
  // Only braces at the two ends are stripped; a brace left in the middle makes the length or digit
  // check below fail.
  text = text.substr(first, text.find_last_not_of("{}") - first + 1);
  erase_all(text, "-");
  if (text.size() != 32) return std::nullopt;
  UuidBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = hex_digit_value(text[2 * i]);
    const int low = hex_digit_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return bytes;
}

std::string canonical_text(const UuidBytes& bytes) {
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23, the places
    // is_canonical_text checks.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(HEX_DIGITS[bytes[i] >> 4]);
    text.push_back(HEX_DIGITS[bytes[i] & 0x0F]);
  }
  return text;
}

// Whether `text` is exactly what canonical_text writes: 36 characters, lower-case
// hexadecimal digits with hyphens between the groups of 8, 4, 4, 4 and 12.
bool is_canonical_text(std::string_view text) {
  constexpr std::size_t LENGTH = 36;
  if (text.size() != LENGTH) return false;
  for (std::size_t i = 0; i < LENGTH; ++i) {
    const char c = text[i];
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    const bool ok = hyphen_place ? c == '-' : (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (!ok) return false;
  }
  return true;
}

UuidBytes with_version(UuidBytes bytes, std::uint8_t version) {
  // The version goes in the high nibble of byte 6, and bits 10 go at the top of byte 8: byte 6 =
  // 0xAB becomes 0x4B for version 4, and byte 8 = 0xFF becomes 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | (version << 4));
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return bytes;
}

}  // namespace

std::string canonical_uuid(const Json& value) {
  const std::string* text = value.as_text();
  require(text != nullptr, "Conversation id must be a UUID string.");
  const auto bytes = read_lenient(*text);
  require(bytes.has_value(), "Invalid conversation UUID.");
  // A text that reads as a UUID but is not written canonically, such as one with upper-case digits
  // or braces, gets its own sentence here.
  require(canonical_text(*bytes) == *text, "Use a canonical lowercase UUID.");
  return *text;
}

void require_canonical_uuid(std::string_view text) {
  if (is_canonical_text(text)) return;
  // This is reached only for a non-canonical text. Because canonical_text always writes what
  // is_canonical_text accepts, this call always refuses and runs only to give its sentence.
  static_cast<void>(canonical_uuid(Json(text)));
}

std::string random_uuid() {
  UuidBytes bytes{};
  random_bytes(bytes);
  return canonical_text(with_version(bytes, 4));
}

std::string name_uuid(std::string_view namespace_uuid, std::string_view name) {
  const auto space = read_lenient(std::string(namespace_uuid));
  if (!space || canonical_text(*space) != namespace_uuid) {
    throw MalformedData("namespace is not a canonical UUID");
  }
  if (!is_strict_utf8(name)) throw MalformedData("name has no strict UTF-8 form");

  const Sha1 hash = sha1(*space, name);
  UuidBytes bytes{};
  // The UUID takes the first 16 bytes of the SHA-1 hash.
  std::copy_n(hash.begin(), bytes.size(), bytes.begin());
  return canonical_text(with_version(bytes, 5));
}

std::string random_hex(std::size_t byte_count) {
  std::vector<std::uint8_t> bytes(byte_count);
  random_bytes(bytes);
  return lower_hex(bytes);
}

}  // namespace corvane::recover
