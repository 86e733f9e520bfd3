// The two kinds of recovery this system writes. A plan, an applied result, an undo
// token and a backup folder each hold one kind, decided once where they are made
// (or, for a folder, read from its manifest by backup_kind()).
#pragma once

#include <string_view>

namespace corvane::recover {

enum class RecoveryKind {
  Quarantine,  // the row quarantine: the conversation removed from the list
  Context,     // the context recovery: the conversation replaced by a recovered thread
};

// The operation a context recovery's summary records.
inline constexpr std::string_view CONTEXT_SUMMARY_OPERATION = "shortened-replacement";

// The kind as the undo token prints it.
[[nodiscard]] constexpr std::string_view kind_name(RecoveryKind kind) {
  return kind == RecoveryKind::Context ? "context" : "quarantine";
}

// How a verifying restore ends.
enum class RestoreMode {
  VerifyOnly,  // every check, nothing opened for writing
  Write,       // the checks, then the backed-up value written back
};

}  // namespace corvane::recover
