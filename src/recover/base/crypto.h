// The cryptographic primitives taken from the system: random bytes and SHA-1
// here, SHA-256 as digest.h's Sha256Stream. OpenSSL's libcrypto provides them on
// POSIX systems, CNG (bcrypt) on Windows. Failures are std::runtime_error.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvane::recover {

// Fills `out` from the system's cryptographically secure random generator.
void random_bytes(std::span<std::uint8_t> out);

using Sha1 = std::array<std::uint8_t, 20>;

// SHA-1 of `first` followed by `second`.
[[nodiscard]] Sha1 sha1(std::span<const std::uint8_t> first, std::string_view second);

// `bytes` as lowercase hexadecimal digits, two per byte.
[[nodiscard]] std::string lower_hex(std::span<const std::uint8_t> bytes);

}  // namespace corvane::recover
