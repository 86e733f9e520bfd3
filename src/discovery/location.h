// The one-line display form of the location that workspace.json stores.
//
// The stored location is text to show, never a path to follow: nothing here touches
// the file system.
#pragma once

#include <cstddef>
#include <string>

#include "recover/base/json.h"

namespace corvane::discovery {

// The longest stored location accepted, in code points.
inline constexpr std::size_t MAX_LOCATION_CODE_POINTS = 8192;

inline constexpr const char* LOCATION_INVALID = "Invalid workspace URI metadata.";
inline constexpr const char* LOCATION_UNSUPPORTED = "Unsupported workspace URI metadata.";
inline constexpr const char* LOCATION_BAD_ESCAPE = "Malformed URI escape.";

// The display form of `value`, the value of workspace.json's "folder" or
// "workspace" member:
//   - a Windows drive path (an ASCII letter, ":", then "\" or "/") unchanged;
//   - otherwise a "file" or "vscode-remote" URI without query, fragment or user
//     information, written as the lower-cased scheme, "://", the authority exactly
//     as stored and the percent-decoded path.
// Refuses with RecoveryError LOCATION_INVALID (not text, empty, longer than
// MAX_LOCATION_CODE_POINTS, a control character before or after decoding, an empty
// path), LOCATION_UNSUPPORTED (another scheme, a query, a fragment, an "@" in the
// authority) or LOCATION_BAD_ESCAPE (a "%" not followed by two hexadecimal digits).
// Throws recover::MalformedData when the URI does not split (uri.h) or when the
// escaped bytes of a stretch of ASCII text are not strict UTF-8.
[[nodiscard]] std::string display_location(const recover::Json& value);

}  // namespace corvane::discovery
