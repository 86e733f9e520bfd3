// The corvane-recovery program as a user starts it: the two starts that end with
// one line and exit status 1 before any window exists.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "gui/startup.h"
#include "support/temp_dir.h"

namespace corvane::gui {
namespace {

using namespace std::chrono_literals;
using corvane::testing::TempDir;

struct ProgramRun {
  int exit_code = -1;  // -1: did not exit normally within the limit
  std::string out;
  std::string err;
};

// Runs `program` with `arguments` and exactly the environment `environment`.
ProgramRun run_program(const std::filesystem::path& program,
                       const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment) {
  const TempDir scratch;
  const std::filesystem::path out = scratch / "out";
  const std::filesystem::path err = scratch / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT, 0600);

  std::vector<std::string> args{program.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = environment;
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::system_error(spawned, std::generic_category(), "posix_spawn");

  ProgramRun run;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 || std::chrono::steady_clock::now() > deadline) {
      static_cast<void>(::kill(pid, SIGKILL));
      static_cast<void>(::waitpid(pid, &status, 0));
      return run;
    }
    std::this_thread::sleep_for(5ms);
  }
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  run.out = corvane::testing::read_file(out);
  run.err = corvane::testing::read_file(err);
  return run;
}

const std::filesystem::path PROGRAM = CORVANE_RECOVERY_BINARY;
// An X display number that no server on a test machine uses.
constexpr int UNSERVED_DISPLAY = 4817;

TEST(Program, WithoutTheViewLibraryPrintsTheToolkitLineAndExitsOne) {
  const TempDir alone;
  const std::filesystem::path copy = alone / "corvane-recovery";
  std::filesystem::copy_file(PROGRAM, copy);
  ASSERT_FALSE(std::filesystem::exists(alone / VIEW_LIBRARY));
  // A platform is set, so only the missing library can stop it.
  const ProgramRun run = run_program(copy, {}, {"PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, std::string(TOOLKIT_UNAVAILABLE) + "\n");
  EXPECT_EQ(run.err, "");
}

// Started through a link in another folder, as the package's entry in bin starts
// it: the view is found beside the program the link leads to, so the start goes on
// to the display check.
TEST(Program, StartedThroughALinkFindsTheViewBesideTheProgramItself) {
  const TempDir elsewhere;
  const std::filesystem::path link = elsewhere / "corvane-recovery";
  std::filesystem::create_symlink(PROGRAM, link);
  ASSERT_FALSE(std::filesystem::exists(elsewhere / VIEW_LIBRARY));
  const ProgramRun run = run_program(link, {}, {"PATH=/usr/bin:/bin", "HOME=/nonexistent"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, std::string(DESKTOP_REQUIRED) + "\n");
  EXPECT_EQ(run.err, "");
}

TEST(Program, WithoutADisplayPrintsTheDesktopLineAndExitsOne) {
  ASSERT_TRUE(std::filesystem::exists(PROGRAM.parent_path() / VIEW_LIBRARY));
  const ProgramRun run = run_program(PROGRAM, {}, {"PATH=/usr/bin:/bin", "HOME=/nonexistent"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, std::string(DESKTOP_REQUIRED) + "\n");
  EXPECT_EQ(run.err, "");
}

TEST(Program, EmptyDisplayVariablesCountAsNoDisplay) {
  const ProgramRun run =
      run_program(PROGRAM, {"--storage-root", "/tmp/somewhere"},
                  {"PATH=/usr/bin:/bin", "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, std::string(DESKTOP_REQUIRED) + "\n");
}

// Named displays that nothing serves: Qt would end the process, so the program
// must refuse with its line first.
TEST(Program, AnUnreachableDisplayPrintsTheDesktopLineAndExitsOne) {
  const TempDir runtime;
  const std::vector<std::vector<std::string>> environments = {
      {"PATH=/usr/bin:/bin", "DISPLAY=:" + std::to_string(UNSERVED_DISPLAY)},
      {"PATH=/usr/bin:/bin", "WAYLAND_DISPLAY=wayland-9",
       "XDG_RUNTIME_DIR=" + runtime.path().string()},
  };
  for (const std::vector<std::string>& environment : environments) {
    const ProgramRun run = run_program(PROGRAM, {}, environment);
    EXPECT_EQ(run.exit_code, 1) << environment[1];
    EXPECT_EQ(run.out, std::string(DESKTOP_REQUIRED) + "\n") << environment[1];
    EXPECT_EQ(run.err, "") << environment[1];
  }
}

TEST(Program, AnUnknownOptionIsAUsageErrorWithStatusTwo) {
  const ProgramRun run =
      run_program(PROGRAM, {"--no-such-option", "/home/ada/secret"}, {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("--storage-root"), std::string::npos);
  EXPECT_EQ(run.err.find("/home/ada/secret"), std::string::npos);
}

// The window holds conversation text in memory: before anything else, it turns
// core dumps off for itself (Ctrl-\ would otherwise dump core). Seen in the calls
// it makes under strace, on its shortest run.
TEST(Program, TurnsCoreDumpsOffFirst) {
  const std::string strace = CORVANE_STRACE;
  ASSERT_FALSE(strace.empty()) << "strace is required (make test installs it)";
  const TempDir scratch;
  const std::filesystem::path trace = scratch / "trace";
  const ProgramRun run =
      run_program(strace,
                  {"-qq", "-o", trace.string(), "-e", "trace=setrlimit,prlimit64,prctl", "--",
                   PROGRAM.string(), "--no-such-option"},
                  {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(run.exit_code, 2);
  const std::string calls = corvane::testing::read_file(trace);
  EXPECT_NE(calls.find("RLIMIT_CORE, {rlim_cur=0, rlim_max=0}"), std::string::npos) << calls;
  EXPECT_NE(calls.find("prctl(PR_SET_DUMPABLE, SUID_DUMP_DISABLE) = 0"), std::string::npos)
      << calls;
}

TEST(Program, StorageRootNeedsAValue) {
  const ProgramRun run = run_program(PROGRAM, {"--storage-root"}, {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(run.exit_code, 2);
}

}  // namespace
}  // namespace corvane::gui
