/*
 * Runs a program in a forked child whose standard streams are files in a scratch directory. The
 * parent writes the input file, builds argv and an environment that begins with PATH, and forks.
 * The child sets its umask, moves the three files onto descriptors 0 to 2, optionally drops to
 * "nobody", and execs the program. The parent polls waitpid every 5 ms until the child exits or
 * 120 seconds pass, killing it on timeout, then reads back both output files.
 */
#include "support/tool_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "support/temp_dir.h"

namespace corvane::testing {

namespace {

constexpr std::chrono::seconds TIME_LIMIT{120};
constexpr std::chrono::milliseconds POLL{5};

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_child(const char* binary, char* const* argv, char* const* envp,
                             const char* in, const char* out, const char* err, mode_t mask,
                             bool as_nobody, uid_t uid, gid_t gid) {
  ::umask(mask);
  // O_CLOEXEC keeps these original descriptors out of the program, while the dup2 copies at 0, 1
  // and 2 do not carry the flag and stay open across execve.
  const int in_fd = ::open(in, O_RDONLY | O_CLOEXEC);
  const int out_fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err_fd = ::open(err, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Exit code 126 marks a failure in the child before exec and 127 a failed execve, so the caller
  // sees them in exit_code and not as an error of run_tool.
  if (in_fd < 0 || out_fd < 0 || err_fd < 0) ::_exit(126);
  if (::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) ::_exit(126);
  // Groups are dropped before setuid because, once the user is changed, the child could no longer
  // change its groups.
  if (as_nobody && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
    ::_exit(126);
  }
  ::execve(binary, argv, envp);
  ::_exit(127);
}

}  // namespace

ToolResult run_tool(const std::filesystem::path& binary, const ToolRun& run,
                    const std::filesystem::path& scratch, std::string_view input) {
  const std::string program = binary.string();
  const std::string in = (scratch / "tool-stdin").string();
  testing::write_file(in, input);
  const std::string out = (scratch / "tool-stdout").string();
  const std::string err = (scratch / "tool-stderr").string();
  // argv holds pointers into `strings`, so that vector is not resized after the pointers are taken
  // and lives until after fork.
  std::vector<std::string> strings = {program};
  strings.insert(strings.end(), run.arguments.begin(), run.arguments.end());
  std::vector<char*> argv;
  for (std::string& text : strings) argv.push_back(text.data());
  argv.push_back(nullptr);
  // Nothing of the parent's environment is passed on: the child gets PATH first, then the extra
  // entries in their given order.
  std::string path_variable = "PATH=" + run.search_path;
  std::vector<std::string> variables = run.environment;
  std::vector<char*> envp = {path_variable.data()};
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  uid_t uid = 0;
  gid_t gid = 0;
  if (run.as_nobody) {
    // The lookup is done before fork because getpwnam is not async-signal-safe. Without a "nobody"
    // entry, a default ToolResult with exit_code -1 is returned.
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return {};
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
  }

  const pid_t child = ::fork();
  // A failed fork also returns the default result, with empty out and err.
  if (child < 0) return {};
  if (child == 0) {
    exec_child(program.c_str(), argv.data(), envp.data(), in.c_str(), out.c_str(), err.c_str(),
               run.mask, run.as_nobody, uid, gid);
  }

  ToolResult result;
  const auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) {
      if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
      break;
    }
    // EINTR only leads to another poll. Any other waitpid error, or passing the deadline, kills
    // and reaps the child, so exit_code stays -1 and signal stays 0.
    if ((done < 0 && errno != EINTR) || std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(POLL);
  }
  // The fixed file names in `scratch` are reused, and the child's O_TRUNC opens clear what an
  // earlier run left there before this run writes.
  result.out = testing::read_file(out);
  result.err = testing::read_file(err);
  return result;
}

}  // namespace corvane::testing
