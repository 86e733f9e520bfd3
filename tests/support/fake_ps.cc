/*
 * Runs an action in a forked child with a chosen PATH and returns how it ended as text, and
 * provides fake programs: shell scripts in a directory put first on PATH, and a copy of sleep
 * running under a chosen name. outcome_with_path forks, and the child runs report_in_child, which
 * sets PATH, runs the action, writes one outcome string to a pipe and calls _exit. The parent
 * reads until end of file within sixty seconds, then reaps the child. Fd and ChildProcess close
 * descriptors and kill and reap the child on any early return or throw.
 */
#include "support/fake_ps.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "recover/base/errors.h"

extern char** environ;

namespace corvane::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The limit covers the whole read loop, not each read.
constexpr std::chrono::seconds CHILD_REPORT_LIMIT{60};
// The size is checked before each append, so a report can pass this by up to one 4096-byte read
// before it is refused.
constexpr std::size_t MAX_REPORT_BYTES = 64 * 1024;

// Owns one descriptor; reset() closes it once and marks it -1, so the destructor does not close it
// again.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) static_cast<void>(::close(fd_));
    fd_ = -1;
  }

 private:
  int fd_;
};

// Kills and reaps a child process that has not been reaped yet.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  // SIGKILL and then waiting ensure a child left behind by an early return is neither still
  // running nor left unreaped.
  ~ChildProcess() {
    if (pid_ <= 0) return;
    static_cast<void>(::kill(pid_, SIGKILL));
    static_cast<void>(wait());
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The wait status, or -1 when the child cannot be waited for.
  int wait() {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, 0);
      if (done == pid_) {
        pid_ = -1;
        return status;
      }
      if (done < 0 && errno != EINTR) break;
    }
    return -1;
  }

 private:
  pid_t pid_;
};

// In the forked child: runs the action and reports how it ended.
[[noreturn]] void report_in_child(int report_fd, const std::string& search_path,
                                  const std::function<void()>& action) {
  std::string outcome;
  // PATH is changed in the child only; the parent's environment stays as it was.
  if (::setenv("PATH", search_path.c_str(), 1) != 0) {
    outcome = "unexpected: cannot set PATH";
  } else {
    try {
      action();
      outcome = OUTCOME_PASSED;
    } catch (const recover::RecoveryError& error) {
      outcome = error.what();
    } catch (const std::exception& error) {
      outcome = std::string("unexpected exception: ") + error.what();
    } catch (...) {
      outcome = "unexpected exception";
    }
  }
  // Loops over partial writes and retries on EINTR; any other failure exits with 2, which the
  // parent reads as an abnormal end.
  std::size_t written = 0;
  while (written < outcome.size()) {
    const ssize_t n = ::write(report_fd, outcome.data() + written, outcome.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(2);
    written += static_cast<std::size_t>(n);
  }
  ::_exit(0);
}

}  // namespace

void FakePs::write(std::string_view program, std::string_view body) const {
  const std::filesystem::path script = dir_.path() / program;
  // The body gets a /bin/sh shebang line and a trailing newline, then mode 0755 so it can be
  // executed.
  write_file(script, std::string("#!/bin/sh\n").append(body).append("\n"));
  if (::chmod(script.c_str(), 0755) != 0) {
    throw std::system_error(errno, std::generic_category(), "chmod");
  }
}

// The fake directory comes first so its scripts shadow programs of the same name; "/usr/bin:/bin"
// is used when PATH is unset.
std::string FakePs::search_path() const {
  const char* inherited = std::getenv("PATH");
  std::string path = dir_.path().string();
  path.append(":").append(inherited != nullptr ? inherited : "/usr/bin:/bin");
  return path;
}

std::string outcome_with_path(const std::string& search_path, const std::function<void()>& action) {
  int fds[2] = {-1, -1};
  // O_CLOEXEC keeps programs the child execs from inheriting the write end, which would hold the
  // pipe open and delay end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  // report_in_child never returns, so the child never reaches the parent's code below.
  if (pid == 0) report_in_child(write_end.get(), search_path, action);
  ChildProcess child(pid);
  // The parent must drop its own copy of the write end, or read() would never return 0.
  write_end.reset();

  std::string report;
  const Clock::time_point deadline = Clock::now() + CHILD_REPORT_LIMIT;
  char buffer[4096];
  for (;;) {
    const auto remaining =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Returning here leaves the ChildProcess guard to kill and reap the child.
    if (remaining <= 0) return "unexpected: the child did not report in time";
    pollfd readable{read_end.get(), POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(remaining));
    if (ready < 0 && errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    // A poll timeout of 0 loops back, where the recomputed deadline then returns the timeout
    // message.
    if (ready <= 0) continue;
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "read");
    if (n == 0) break;
    if (report.size() > MAX_REPORT_BYTES) return "unexpected: the child reported too much";
    report.append(buffer, static_cast<std::size_t>(n));
  }
  const int status = child.wait();
  // A child that cannot be reaped, is killed by a signal or exits non-zero counts as abnormal,
  // even if it wrote a report.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "unexpected: the child did not end normally";
  }
  return report;
}

// Copies sleep into the fake directory under `name` and passes `name` as argv[0], so the process
// carries that name. Its argument 30 makes it exit on its own after thirty seconds.
FakeNamedProcess::FakeNamedProcess(std::string_view name) {
  std::filesystem::path sleep = "/bin/sleep";
  if (!std::filesystem::exists(sleep)) sleep = "/usr/bin/sleep";
  const std::filesystem::path program = dir_.path() / name;
  std::filesystem::copy_file(sleep, program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);

  std::string arg0(name);
  std::string arg1 = "30";
  std::vector<char*> argv = {arg0.data(), arg1.data(), nullptr};
  const int error = ::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) {
    pid_ = -1;
    throw std::system_error(error, std::generic_category(), "posix_spawn");
  }
}

FakeNamedProcess::~FakeNamedProcess() { stop(); }

void FakeNamedProcess::stop() {
  // std::exchange clears pid_ first, so a later stop() or the destructor returns at once.
  if (pid_ <= 0) return;
  // Killed and reaped as the guard goes out of scope.
  const ChildProcess child(std::exchange(pid_, -1));
}

}  // namespace corvane::testing
