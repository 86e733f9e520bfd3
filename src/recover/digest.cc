/*
 * Computes SHA-256 with CNG on Windows and with OpenSSL elsewhere, behind one Sha256Stream whose
 * platform handles live in a State held by pointer. A stream is set up by its constructor, fed by
 * update any number of times, then finished by hex_digest, which gives 64 lower-case hexadecimal
 * characters. digest runs that sequence once over a whole buffer, and value_hash adds a strict
 * UTF-8 check first.
 */
#include "recover/digest.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include "recover/errors.h"
#include "recover/json.h"

namespace corvane::recover {

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";
constexpr std::size_t SHA256_BYTES = 32;

// Writes each byte as two digits, high nibble first: 0x3F gives "3f".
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

#ifdef _WIN32

// An algorithm provider and a hash object of CNG, released in reverse order.
struct Sha256Stream::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) static_cast<void>(::BCryptDestroyHash(hash));
    if (algorithm != nullptr) static_cast<void>(::BCryptCloseAlgorithmProvider(algorithm, 0));
  }
};

// state_ is built before the body runs, so if either call fails, the throw destroys it and ~State
// releases whatever was opened.
Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  if (!BCRYPT_SUCCESS(
          ::BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !BCRYPT_SUCCESS(
          ::BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0))) {
    throw std::runtime_error("SHA-256 setup failed");
  }
}

void Sha256Stream::update(std::span<const std::uint8_t> data) {
  // BCryptHashData takes at most 4 GiB - 1 at once.
  constexpr std::size_t MAX_PIECE = 0xFFFF'FFFF;
  while (!data.empty()) {
    // Example: 5 GiB goes in as a piece of 4 GiB - 1 and then the rest; each piece fits the ULONG
    // length.
    const std::size_t piece = std::min(data.size(), MAX_PIECE);
    if (!BCRYPT_SUCCESS(::BCryptHashData(state_->hash, const_cast<PUCHAR>(data.data()),
                                         static_cast<ULONG>(piece), 0))) {
      throw std::runtime_error("SHA-256 update failed");
    }
    data = data.subspan(piece);
  }
}

std::string Sha256Stream::hex_digest() {
  std::array<unsigned char, SHA256_BYTES> hash{};
  if (!BCRYPT_SUCCESS(::BCryptFinishHash(state_->hash, hash.data(), SHA256_BYTES, 0))) {
    throw std::runtime_error("SHA-256 final failed");
  }
  return lower_hex(hash);
}

#else

struct Sha256Stream::State {
  struct Free {
    void operator()(EVP_MD_CTX* owned) const noexcept { EVP_MD_CTX_free(owned); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context{EVP_MD_CTX_new()};
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  if (!state_->context || EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 setup failed");
  }
}

void Sha256Stream::update(std::span<const std::uint8_t> data) {
  // EVP_DigestUpdate takes a size_t length, so no splitting is needed here.
  if (EVP_DigestUpdate(state_->context.get(), data.data(), data.size()) != 1) {
    throw std::runtime_error("SHA-256 update failed");
  }
}

std::string Sha256Stream::hex_digest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> hash{};
  unsigned int length = 0;
  // The buffer is sized for any digest, so the length is checked to be the 32 bytes of SHA-256.
  if (EVP_DigestFinal_ex(state_->context.get(), hash.data(), &length) != 1 ||
      length != SHA256_BYTES) {
    throw std::runtime_error("SHA-256 final failed");
  }
  return lower_hex(std::span(hash).first(length));
}

#endif

Sha256Stream::~Sha256Stream() = default;

std::string digest(std::span<const std::uint8_t> data) {
  Sha256Stream stream;
  stream.update(data);
  return stream.hex_digest();
}

std::string digest(std::string_view data) {
  return digest(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

std::string value_hash(std::string_view text) {
  // The check comes first because digest hashes the bytes as given; only when the text is strict
  // UTF-8 are those bytes its strict encoding.
  if (!is_strict_utf8(text)) throw MalformedData("text has no strict UTF-8 form");
  return digest(text);
}

}  // namespace corvane::recover
