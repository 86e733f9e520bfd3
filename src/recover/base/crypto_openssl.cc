// The cryptographic primitives from OpenSSL's libcrypto.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include "recover/base/crypto.h"
#include "recover/base/digest.h"

namespace corvane::recover {

namespace {

// hex_digest refuses any other length OpenSSL reports.
constexpr std::size_t SHA256_BYTES = 32;

}  // namespace

void random_bytes(std::span<std::uint8_t> out) {
  // RAND_bytes answers 1 on success; anything else throws.
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    throw std::runtime_error("random source failed");
  }
}

// SHA-1 of `first` followed by `second`, from OpenSSL.
Sha1 sha1(std::span<const std::uint8_t> first, std::string_view second) {
  // Sized for any OpenSSL digest; only the first 20 bytes are kept, after the length is checked.
  std::array<unsigned char, EVP_MAX_MD_SIZE> hash{};
  unsigned int length = 0;
  // The deleter frees the context on every path out, the throw included.
  const auto context =
      std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The first step that fails skips the rest; a length other than 20 is refused too.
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

// Hidden behind Sha256Stream's pointer, so OpenSSL's types stay out of digest.h.
struct Sha256Stream::State {
  struct Free {
    void operator()(EVP_MD_CTX* owned) const noexcept { EVP_MD_CTX_free(owned); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context{EVP_MD_CTX_new()};
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  // A null context means EVP_MD_CTX_new failed.
  if (!state_->context || EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 setup failed");
  }
}

void Sha256Stream::update(std::span<const std::uint8_t> data) {
  if (EVP_DigestUpdate(state_->context.get(), data.data(), data.size()) != 1) {
    throw std::runtime_error("SHA-256 update failed");
  }
}

std::string Sha256Stream::hex_digest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> hash{};
  unsigned int length = 0;
  // Finalises the context, which is why hex_digest may be called only once.
  if (EVP_DigestFinal_ex(state_->context.get(), hash.data(), &length) != 1 ||
      length != SHA256_BYTES) {
    throw std::runtime_error("SHA-256 final failed");
  }
  // 32 bytes give the 64 digits digest_member expects.
  return lower_hex(std::span(hash).first(length));
}

// Defined where State is complete, as unique_ptr<State> needs for its deleter.
Sha256Stream::~Sha256Stream() = default;

}  // namespace corvane::recover
