// Fakes for testing the editor process guard against real processes: listing
// commands that are shell scripts placed first on PATH, a way to run code with
// such a PATH without changing this process's environment, and a harmless running
// process that carries an editor's name.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace corvane::testing {

// What outcome_with_path reports when the action returned normally.
inline constexpr std::string_view OUTCOME_PASSED = "passed";

// A private directory of fake listing commands.
class FakePs {
 public:
  FakePs() = default;

  // Writes the executable /bin/sh script `program` (such as "ps" or "tasklist")
  // with the given body into the directory, replacing an earlier one.
  void write(std::string_view program, std::string_view body) const;

  [[nodiscard]] const std::filesystem::path& directory() const { return dir_.path(); }
  // The directory followed by this process's PATH, so that the fakes shadow the
  // real commands and their scripts still find sleep, head and the like.
  [[nodiscard]] std::string search_path() const;

 private:
  TempDir dir_;
};

// Runs `action` in a forked child process whose PATH is `search_path`, so the
// test process's own environment never changes. Returns OUTCOME_PASSED when the
// action returned, the message of a RecoveryError it threw, or a text beginning
// "unexpected" when it threw anything else, the child died or it did not report
// within a minute.
[[nodiscard]] std::string outcome_with_path(const std::string& search_path,
                                            const std::function<void()>& action);

// A running copy of the system's `sleep` under the name `name` in a private
// directory, so the real process listing shows a process of that name. It is
// killed and reaped on stop() or destruction.
class FakeNamedProcess {
 public:
  explicit FakeNamedProcess(std::string_view name);
  ~FakeNamedProcess();
  FakeNamedProcess(const FakeNamedProcess&) = delete;
  FakeNamedProcess& operator=(const FakeNamedProcess&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  void stop();

 private:
  TempDir dir_;
  pid_t pid_ = -1;
};

}  // namespace corvane::testing
