// Conversation identifiers and the random and name-based identifiers the
// planners and backups create.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "recover/base/json.h"

namespace corvane::recover {

// Returns `value`'s text unchanged when it is a UUID in canonical lower-case
// hyphenated form; otherwise refuses with the sentence naming what is wrong.
[[nodiscard]] std::string canonical_uuid(const Json& value);
// The same check of a text, with the same refusals, and no copy made of a
// canonical one.
void require_canonical_uuid(std::string_view text);

// A random (version 4) UUID in canonical form, from a cryptographic source.
[[nodiscard]] std::string random_uuid();

// The name-based (version 5, SHA-1) UUID of `name` in the namespace `namespace_uuid`,
// which must be canonical; the result is canonical.
[[nodiscard]] std::string name_uuid(std::string_view namespace_uuid, std::string_view name);

// `byte_count` cryptographically random bytes as lower-case hexadecimal.
[[nodiscard]] std::string random_hex(std::size_t byte_count);

}  // namespace corvane::recover
