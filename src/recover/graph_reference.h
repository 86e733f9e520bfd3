// References between the records of the compressed state graph.
//
// A reference is a JSON string. "_" and the empty string are the null reference.
// Any other reference is a base-62 numeral over GRAPH_ALPHABET, most significant
// digit first, of 1 to MAX_GRAPH_REFERENCE_LENGTH characters; leading zeros are
// accepted when reading ("00" is index 0) and never written. A reference names the
// record at that index of the value table and must lie inside it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "recover/base/json.h"

namespace corvane::recover {

inline constexpr std::string_view GRAPH_ALPHABET =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline constexpr std::size_t MAX_GRAPH_REFERENCE_LENGTH = 16;
// The reference the system writes for null.
inline constexpr std::string_view NULL_GRAPH_REFERENCE = "_";

// True for the two spellings of the null reference.
[[nodiscard]] constexpr bool is_null_reference(std::string_view reference) {
  return reference.empty() || reference == NULL_GRAPH_REFERENCE;
}

// Decodes `reference` against a table of `table_size` records. Returns the index,
// or no index for a null reference when `nullable` is set. The tests run in this
// order, the first failing one refusing with its sentence: null where null is not
// allowed ("Unexpected null reference."), a character outside GRAPH_ALPHABET
// ("Malformed graph reference."), more than MAX_GRAPH_REFERENCE_LENGTH characters
// ("Oversized graph reference.", even when the value is small), an index not below
// `table_size` ("Graph reference out of bounds.").
[[nodiscard]] std::optional<std::size_t> decode_graph_reference(std::string_view reference,
                                                                std::size_t table_size,
                                                                bool nullable);

// As above for a reference held in a JSON value; a value that is not a string is
// refused first, with "Non-string graph reference.".
[[nodiscard]] std::optional<std::size_t> decode_json_graph_reference(const Json& reference,
                                                                     std::size_t table_size,
                                                                     bool nullable);

// The reference the system writes for `index`: base 62 without leading zeros, "0"
// for index 0.
[[nodiscard]] std::string encode_graph_reference(std::size_t index);

}  // namespace corvane::recover
