// SHA-256 fingerprints of bytes and of texts.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace corvane::recover {

// SHA-256 of `data` as 64 lower-case hexadecimal characters.
[[nodiscard]] std::string digest(std::span<const std::uint8_t> data);
[[nodiscard]] std::string digest(std::string_view data);

// SHA-256 fed piece by piece, for digesting a file chunk by chunk without keeping
// it; hex_digest() gives what digest() of all the pieces together gives. Throws
// std::runtime_error when the digest cannot be computed.
// The hash comes from OpenSSL, on Windows from the system's CNG (bcrypt).
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::span<const std::uint8_t> data);
  // The digest of everything passed to update(). Call once; the object is spent
  // afterwards.
  [[nodiscard]] std::string hex_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// digest() of the strict UTF-8 encoding of `text`. `text` holds code points in the
// generalised UTF-8 form that JSON texts use (see json.h); a text holding a
// surrogate code point has no strict UTF-8 form and throws MalformedData.
[[nodiscard]] std::string value_hash(std::string_view text);

}  // namespace corvane::recover
