#include "recover/platform/run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "recover/platform/unique_fd.h"

extern char** environ;

namespace corvane::recover {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t READ_CHUNK = std::size_t{64} << 10;
// A blocking wait interrupted this often by signals is given up rather than
// retried without end.
constexpr int MAX_INTERRUPTED_WAITS = 1000;

[[noreturn]] void throw_errno(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

void check_spawn(int error, const char* what) {
  if (error != 0) throw_errno(error, what);
}

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

Pipe make_pipe() {
  int fds[2] = {-1, -1};
#if defined(__APPLE__)
  // macOS has no pipe2. Only run_command starts programs in this process, and it
  // marks both ends before any spawn can inherit them.
  if (::pipe(fds) != 0) throw_errno(errno, "pipe");
  Pipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
  if (::fcntl(fds[0], F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(fds[1], F_SETFD, FD_CLOEXEC) != 0) {
    throw_errno(errno, "fcntl");
  }
  return pipe;
#else
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno(errno, "pipe2");
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
#endif
}

class SpawnFileActions {
 public:
  SpawnFileActions() { check_spawn(::posix_spawn_file_actions_init(&actions_), "spawn actions"); }
  ~SpawnFileActions() { static_cast<void>(::posix_spawn_file_actions_destroy(&actions_)); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;

  void open(int fd, const char* path, int flags) {
    check_spawn(::posix_spawn_file_actions_addopen(&actions_, fd, path, flags, 0), "spawn open");
  }
  void dup2(int fd, int target) {
    check_spawn(::posix_spawn_file_actions_adddup2(&actions_, fd, target), "spawn dup2");
  }
  [[nodiscard]] const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// A process group of its own, an empty signal mask and the default action of
// SIGPIPE and of the termination signals, whatever the calling thread has blocked
// or ignored: a command line holds them off and ignores SIGPIPE while it writes,
// and both the mask and an ignored disposition would pass through exec.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    check_spawn(::posix_spawnattr_init(&attributes_), "spawn attributes");
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      sigaddset(&defaults, signal);
    }
    check_spawn(::posix_spawnattr_setpgroup(&attributes_, 0), "spawn group");
    check_spawn(::posix_spawnattr_setsigmask(&attributes_, &none), "spawn mask");
    check_spawn(::posix_spawnattr_setsigdefault(&attributes_, &defaults), "spawn signals");
    check_spawn(
        ::posix_spawnattr_setflags(
            &attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
        "spawn flags");
  }
  ~SpawnAttributes() { static_cast<void>(::posix_spawnattr_destroy(&attributes_)); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  [[nodiscard]] const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// A started child that leads its own process group. Until it has been reaped,
// destroying this kills the group and reaps the child, so no way out of
// run_command leaves it running or unreaped. The group id stays valid while the
// child is unreaped, so killing the group never reaches an unrelated process.
class ChildGroup {
 public:
  explicit ChildGroup(pid_t pid) : pid_(pid) {}
  ~ChildGroup() {
    if (pid_ <= 0) return;
    kill_group();
    static_cast<void>(reap());
  }
  ChildGroup(const ChildGroup&) = delete;
  ChildGroup& operator=(const ChildGroup&) = delete;

  void kill_group() const {
    // The leader is unreaped, so the group exists; a failure leaves nothing to do
    // but the wait that follows.
    static_cast<void>(::kill(-pid_, SIGKILL));
  }

  // The wait status once the child has ended, without blocking.
  [[nodiscard]] std::optional<int> try_wait() {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return status;
    }
    if (done < 0 && errno != EINTR) throw_errno(errno, "waitpid");
    return std::nullopt;
  }

  // Blocks until the child has ended; its wait status, or nullopt when it cannot
  // be waited for.
  [[nodiscard]] std::optional<int> reap() noexcept {
    for (int attempt = 0; attempt < MAX_INTERRUPTED_WAITS; ++attempt) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, 0);
      if (done == pid_) {
        pid_ = -1;
        return status;
      }
      if (done < 0 && errno != EINTR) break;
    }
    return std::nullopt;
  }

 private:
  pid_t pid_;
};

RunResult killed(ChildGroup& child, RunStatus status) {
  child.kill_group();
  if (!child.reap()) throw_errno(ECHILD, "waitpid");
  return RunResult{status, 0, {}};
}

RunResult ended(int wait_status, std::string output) {
  if (WIFEXITED(wait_status)) {
    return RunResult{RunStatus::Exited, WEXITSTATUS(wait_status), std::move(output)};
  }
  return RunResult{RunStatus::Signalled, 0, {}};
}

// Milliseconds for poll(): never zero, so a remaining fraction of a millisecond
// does not spin, and never beyond what an int holds.
int poll_timeout(Clock::duration remaining) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
  return static_cast<int>(std::clamp<decltype(ms)>(ms, 1, decltype(ms){60} * 60 * 1000));
}

}  // namespace

RunResult run_command(const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds time_limit, std::size_t max_output) {
  const Clock::time_point deadline = Clock::now() + time_limit;

  Pipe pipe = make_pipe();
  SpawnFileActions actions;
  actions.open(STDIN_FILENO, "/dev/null", O_RDONLY);
  actions.dup2(pipe.write_end.get(), STDOUT_FILENO);
  actions.open(STDERR_FILENO, "/dev/null", O_WRONLY);
  const SpawnAttributes attributes;

  std::vector<std::string> argv_text;
  argv_text.reserve(arguments.size() + 1);
  argv_text.push_back(program);
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (std::string& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int spawn_error =
      ::posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  // Only the child writes; the read sees the end of the output once every copy of
  // the write end is closed.
  pipe.write_end.reset();
  if (spawn_error != 0) return RunResult{RunStatus::NotStarted, 0, {}};
  ChildGroup child(pid);

  std::string output;
  std::vector<char> buffer(READ_CHUNK);
  // Every pass reads at least one byte, sees the end of the output or waits
  // towards the deadline; the output bound and the deadline end the loop.
  for (;;) {
    const Clock::duration remaining = deadline - Clock::now();
    if (remaining <= Clock::duration::zero()) return killed(child, RunStatus::TimedOut);
    pollfd readable{pipe.read_end.get(), POLLIN, 0};
    const int ready = ::poll(&readable, 1, poll_timeout(remaining));
    if (ready < 0 && errno != EINTR) throw_errno(errno, "poll");
    if (ready <= 0) continue;
    const ssize_t n = ::read(pipe.read_end.get(), buffer.data(), buffer.size());
    if (n < 0 && errno != EINTR && errno != EAGAIN) throw_errno(errno, "read");
    if (n < 0) continue;
    if (n == 0) break;
    const auto count = static_cast<std::size_t>(n);
    if (count > max_output - output.size()) return killed(child, RunStatus::OutputTooLarge);
    output.append(buffer.data(), count);
  }

  // The output has ended; the child normally exits at once. Check with a growing
  // pause until the deadline.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (const std::optional<int> status = child.try_wait()) {
      return ended(*status, std::move(output));
    }
    const Clock::duration remaining = deadline - Clock::now();
    if (remaining <= Clock::duration::zero()) return killed(child, RunStatus::TimedOut);
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, remaining));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace corvane::recover
