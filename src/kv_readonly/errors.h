// How the KV store reader refuses, and its boundary.
//
// Every check of the reader is need(condition, sentence): a failed check raises
// recover::RecoveryError with a fixed sentence at once. The sentences shared by
// several files of the module are named here; the others sit beside their check.
//
// Failures that are not RecoveryError (an operating-system error, a failed
// allocation, a MalformedData) are turned into one fixed sentence by the public
// entry points (store_fingerprint, read_conversation) through at_boundary().
#pragma once

#include <utility>

#include "recover/base/errors.h"

namespace corvane::kv_readonly {

inline constexpr const char* INVALID_ENCODING = "Invalid LevelDB encoding.";
inline constexpr const char* SOURCE_CHANGED = "LevelDB source changed.";
inline constexpr const char* FILE_MISSING = "Required LevelDB file is missing.";
inline constexpr const char* BYTE_LIMIT = "LevelDB byte limit exceeded.";
inline constexpr const char* ENTRY_LIMIT = "LevelDB entry limit exceeded.";
inline constexpr const char* FILE_COUNT_LIMIT = "LevelDB file count limit exceeded.";
inline constexpr const char* RECORD_LIMIT = "LevelDB record limit exceeded.";
inline constexpr const char* UNSUPPORTED_VALUE_TYPE = "Unsupported LevelDB value type.";
inline constexpr const char* INVALID_INTERNAL_KEY = "Invalid LevelDB internal key.";
// The boundary sentences.
inline constexpr const char* CANNOT_DECODE = "Cannot decode LevelDB source.";
inline constexpr const char* CANNOT_FINGERPRINT = "Cannot fingerprint LevelDB source.";

// Refuses with `message` when `ok` is false.
inline void need(bool ok, const char* message = INVALID_ENCODING) {
  if (!ok) throw recover::RecoveryError(message);
}

using recover::at_boundary;

}  // namespace corvane::kv_readonly
