// SHA-256 fingerprints of bytes and of texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvane::recover {

// SHA-256 of `data` as 64 lower-case hexadecimal characters.
[[nodiscard]] std::string digest(std::span<const std::uint8_t> data);
[[nodiscard]] std::string digest(std::string_view data);

// digest() of the strict UTF-8 encoding of `text`. `text` holds code points in the
// generalised UTF-8 form that JSON texts use (see json.h); a text holding a
// surrogate code point has no strict UTF-8 form and throws MalformedData.
[[nodiscard]] std::string value_hash(std::string_view text);

}  // namespace corvane::recover
