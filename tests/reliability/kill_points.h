// Killing a program at many points of its run: under strace, the n-th call of one
// system call delivers SIGKILL to the program before the call takes effect
// (`strace -e inject=CALL:signal=KILL:when=N`). strace counts each system call
// separately, so every n-th call of every listed call is one kill point.
//
// Children the program starts (the process listing) are not traced: a kill point
// is always a death of the program itself.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "reliability/crash_check.h"

namespace corvane::reliability {

// The system calls through which a program changes files or takes locks; a kill
// before each of them reaches every state the disk can be left in.
[[nodiscard]] std::vector<std::string> changing_calls();

// Which call numbers are tried: every one up to `dense`, then every `stride`-th.
struct Schedule {
  std::size_t dense = 30;
  std::size_t stride = 7;
  // A run never completes past this call number: a fault of the harness.
  std::size_t limit = 5'000;
  [[nodiscard]] std::size_t next(std::size_t n) const { return n < dense ? n + 1 : n + stride; }
};

struct KillTarget {
  // Prepares a fresh run in the empty directory `dir` and returns its command line
  // (program first).
  std::function<std::vector<std::string>(const std::filesystem::path& dir)> prepare;
  // After the run in `dir` was killed (`killed`) or ended by itself: what the
  // state shows.
  std::function<Findings(const std::filesystem::path& dir, bool killed)> check;
  std::string search_path;  // the program's PATH
};

struct KillReport {
  std::size_t kill_points = 0;                      // runs killed
  std::map<std::string, std::size_t> per_call;      // kill points per system call
  std::size_t cold_journals = 0;                    // kill points that left one
  std::size_t planned = 0;                          // kill points after the change
  std::vector<std::string> violations;              // "call#n: what"
  std::vector<std::string> faults;                  // runs that neither died nor finished
};

// For each call of `calls`, kills runs of `target` at its first, second, ... call
// (as `schedule` picks) until a run completes without meeting the kill point;
// checks every run. `strace` is the strace program.
[[nodiscard]] KillReport kill_everywhere(const std::filesystem::path& strace,
                                         const KillTarget& target,
                                         const std::vector<std::string>& calls,
                                         const Schedule& schedule = {});

}  // namespace corvane::reliability
