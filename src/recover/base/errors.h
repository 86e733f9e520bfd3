// The system's error vocabulary.
//
// RecoveryError is the one refusal the system words itself: its message is always
// a fixed sentence written in the code, never a path, a file name, an underlying
// error text or any conversation content. It is what the user sees.
//
// MalformedData is the lower-level failure for data the system cannot represent or
// decode (a failed JSON dump, a text that is not strict UTF-8, a failed URI split).
// It is deliberately not a RecoveryError: each boundary turns it into that
// boundary's own fixed sentence, as it does for file-system and SQLite failures.
#pragma once

#include <stdexcept>
#include <utility>

namespace corvane::recover {

class RecoveryError : public std::runtime_error {
 public:
  // `sentence` must be one of the code's fixed sentences.
  explicit RecoveryError(const char* sentence) : std::runtime_error(sentence) {}
};

class MalformedData : public std::runtime_error {
 public:
  explicit MalformedData(const char* what) : std::runtime_error(what) {}
};

// Refuses with `message` when `condition` is false.
inline void require(bool condition, const char* message) {
  if (!condition) throw RecoveryError(message);
}

// A boundary: runs `operation` and returns its result. A RecoveryError passes out
// unchanged; any other exception, exhausted memory included, becomes
// RecoveryError(`sentence`), so nothing of an underlying error (its text, a path,
// an errno) leaves it. Either way the operation has ended and changed nothing it
// had not committed.
template <class Operation>
[[nodiscard]] auto at_boundary(const char* sentence, Operation&& operation)
    -> decltype(std::forward<Operation>(operation)()) {
  try {
    return std::forward<Operation>(operation)();
  } catch (const RecoveryError&) {
    throw;
  } catch (...) {
    throw RecoveryError(sentence);
  }
}

}  // namespace corvane::recover
