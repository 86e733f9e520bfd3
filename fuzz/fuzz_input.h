// What every fuzz target shares: the input as bytes and text, and the one rule of
// the system's decoders — a bad input ends in a documented refusal (RecoveryError,
// or MalformedData where the decoder names it), never in another exception, a
// crash, a leak or undefined behaviour. Anything else escapes and libFuzzer stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "recover/base/errors.h"

namespace corvane::fuzz {

[[nodiscard]] inline std::span<const std::uint8_t> bytes(const std::uint8_t* data,
                                                         std::size_t size) {
  return {data, size};
}

[[nodiscard]] inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Runs `decode`; a documented refusal is an accepted outcome.
template <typename Decode>
void refusals_allowed(Decode&& decode) {
  try {
    decode();
  } catch (const recover::RecoveryError&) {
  } catch (const recover::MalformedData&) {
  }
}

// Splits `input` at the first newline: the part before it and the rest. Without
// a newline the first part is empty.
struct Split {
  std::string_view head;
  std::string_view rest;
};
[[nodiscard]] inline Split split_line(std::string_view input) {
  const std::size_t newline = input.find('\n');
  if (newline == std::string_view::npos) return {{}, input};
  return {input.substr(0, newline), input.substr(newline + 1)};
}

}  // namespace corvane::fuzz
