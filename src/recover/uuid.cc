/*
 * Reads, checks and makes UUID text: a lenient reading of UUID spellings into 16 bytes, a
 * lowercase 8-4-4-4-12 rendering, and stamping of a version and the RFC 4122 variant.
 * canonical_uuid() accepts only text that the rendering gives back exactly; random_uuid() stamps
 * version 4 on 16 random bytes; name_uuid() stamps version 5 on the first 16 bytes of SHA-1 over
 * the namespace's bytes and the name. Random bytes and SHA-1 come from CNG on Windows and from
 * OpenSSL elsewhere, and their failures throw std::runtime_error.
 */
#include "recover/uuid.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#include <openssl/rand.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "recover/errors.h"
#include "recover/hex.h"

namespace corvane::recover {

namespace {

using UuidBytes = std::array<std::uint8_t, 16>;

// Lowercase digits only, so every rendering is lowercase.
constexpr char HEX_DIGITS[] = "0123456789abcdef";

void erase_all(std::string& text, std::string_view needle) {
  // After an erase the search resumes at the same index, since the following bytes have shifted
  // into it.
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at)) {
    text.erase(at, needle.size());
  }
}

// The lenient reading: every "urn:" and "uuid:" removed, braces stripped from both
// ends, hyphens removed, then exactly 32 hexadecimal digits of either case.
std::optional<UuidBytes> read_lenient(std::string text) {
  erase_all(text, "urn:");
  erase_all(text, "uuid:");
  // Any number of braces is stripped from each end, matched or not; an empty text or one of braces
  // only is refused.
  const auto first = text.find_first_not_of("{}");
  if (first == std::string::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of("{}") - first + 1);
  // Hyphens anywhere are dropped, so their grouping is not checked here; canonical_uuid() checks
  // it by comparing the rendering.
  erase_all(text, "-");
  if (text.size() != 32) return std::nullopt;
  UuidBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = hex_digit_value(text[2 * i]);
    const int low = hex_digit_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // Two digits per byte, high first: "a7" gives 10 * 16 + 7 = 167.
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return bytes;
}

std::string canonical_text(const UuidBytes& bytes) {
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 split the 32 digits 8-4-4-4-12, giving 36 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(HEX_DIGITS[bytes[i] >> 4]);
    text.push_back(HEX_DIGITS[bytes[i] & 0x0F]);
  }
  return text;
}

UuidBytes with_version(UuidBytes bytes, std::uint8_t version) {
  // The low nibble of byte 6 is kept and the version goes in the high one; byte 8's top two bits
  // become 10. Example: 0xAB with version 4 gives 0x4B, and 0xFF in byte 8 gives 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | (version << 4));
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return bytes;
}

using Sha1 = std::array<std::uint8_t, 20>;

#ifdef _WIN32

// Bytes from the system's preferred random generator (CNG), which refuses an
// empty buffer.
void random_bytes(std::span<std::uint8_t> out) {
  if (out.empty()) return;
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    throw std::runtime_error("random source failed");
  }
}

// SHA-1 of `first` followed by `second`, from CNG.
Sha1 sha1(std::span<const std::uint8_t> first, std::string_view second) {
  // BCryptHash takes one input buffer, so the two parts are joined first.
  std::vector<std::uint8_t> joined(first.begin(), first.end());
  joined.insert(joined.end(), second.begin(), second.end());
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(
          ::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0))) {
    throw std::runtime_error("SHA-1 failed");
  }
  Sha1 hash{};
  const bool hashed = BCRYPT_SUCCESS(
      ::BCryptHash(algorithm, nullptr, 0, joined.data(), static_cast<ULONG>(joined.size()),
                   hash.data(), static_cast<ULONG>(hash.size())));
  // The provider is closed before the result is checked, so a failed hash does not keep the handle
  // open.
  static_cast<void>(::BCryptCloseAlgorithmProvider(algorithm, 0));
  if (!hashed) throw std::runtime_error("SHA-1 failed");
  return hash;
}

#else

void random_bytes(std::span<std::uint8_t> out) {
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    throw std::runtime_error("random source failed");
  }
}

// SHA-1 of `first` followed by `second`, from OpenSSL.
Sha1 sha1(std::span<const std::uint8_t> first, std::string_view second) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> hash{};
  unsigned int length = 0;
  const auto context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>(
      EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Every stage must return 1 and the digest must be exactly 20 bytes; the unique_ptr frees the
  // context on every path, the throw included.
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), first.data(), first.size()) != 1 ||
      EVP_DigestUpdate(context.get(), second.data(), second.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), hash.data(), &length) != 1 || length != Sha1{}.size()) {
    throw std::runtime_error("SHA-1 failed");
  }
  Sha1 result{};
  std::copy_n(hash.begin(), result.size(), result.begin());
  return result;
}

#endif

}  // namespace

std::string canonical_uuid(const Json& value) {
  const std::string* text = value.as_text();
  require(text != nullptr, "Conversation id must be a UUID string.");
  const auto bytes = read_lenient(*text);
  require(bytes.has_value(), "Invalid conversation UUID.");
  // Text the lenient reading accepts but that is not written canonically, such as uppercase,
  // braces or a "urn:uuid:" prefix, gets this refusal rather than "Invalid conversation UUID.".
  require(canonical_text(*bytes) == *text, "Use a canonical lowercase UUID.");
  return *text;
}

std::string random_uuid() {
  UuidBytes bytes{};
  random_bytes(bytes);
  return canonical_text(with_version(bytes, 4));
}

std::string name_uuid(std::string_view namespace_uuid, std::string_view name) {
  const auto space = read_lenient(std::string(namespace_uuid));
  // The namespace must be canonical text; its 16 bytes, not its text, go into the hash.
  if (!space || canonical_text(*space) != namespace_uuid) {
    throw MalformedData("namespace is not a canonical UUID");
  }
  if (!is_strict_utf8(name)) throw MalformedData("name has no strict UTF-8 form");

  const Sha1 hash = sha1(*space, name);
  UuidBytes bytes{};
  // The last 4 of the 20 SHA-1 bytes are dropped.
  std::copy_n(hash.begin(), bytes.size(), bytes.begin());
  return canonical_text(with_version(bytes, 5));
}

std::string random_hex(std::size_t byte_count) {
  // byte_count random bytes give 2 * byte_count lowercase hex characters, high nibble first.
  std::vector<std::uint8_t> bytes(byte_count);
  random_bytes(bytes);
  std::string hex;
  hex.reserve(2 * byte_count);
  for (const std::uint8_t b : bytes) {
    hex.push_back(HEX_DIGITS[b >> 4]);
    hex.push_back(HEX_DIGITS[b & 0x0F]);
  }
  return hex;
}

}  // namespace corvane::recover
