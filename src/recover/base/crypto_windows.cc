// The cryptographic primitives from CNG (bcrypt).
// windows.h first: the headers after it build on its definitions.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

#include "recover/base/crypto.h"
#include "recover/base/digest.h"

namespace corvane::recover {

namespace {

constexpr std::size_t SHA256_BYTES = 32;

}  // namespace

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
  std::vector<std::uint8_t> joined(first.begin(), first.end());
  joined.insert(joined.end(), second.begin(), second.end());
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(
          ::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0))) {
    throw std::runtime_error("SHA-1 failed");
  }
  Sha1 hash{};
  const bool hashed = BCRYPT_SUCCESS(::BCryptHash(algorithm, nullptr, 0, joined.data(),
                                                  static_cast<ULONG>(joined.size()), hash.data(),
                                                  static_cast<ULONG>(hash.size())));
  static_cast<void>(::BCryptCloseAlgorithmProvider(algorithm, 0));
  if (!hashed) throw std::runtime_error("SHA-1 failed");
  return hash;
}

// An algorithm provider and a hash object of CNG, released in reverse order.
struct Sha256Stream::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) static_cast<void>(::BCryptDestroyHash(hash));
    if (algorithm != nullptr) static_cast<void>(::BCryptCloseAlgorithmProvider(algorithm, 0));
  }
};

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

Sha256Stream::~Sha256Stream() = default;

}  // namespace corvane::recover
