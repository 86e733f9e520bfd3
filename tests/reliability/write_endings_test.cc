// How the end of a write command looks to the program that started it: a shell
// that goes on to its next command or stops, nohup, a background job, a full disk,
// a reader that went away. Every case runs the built programs on a real workspace
// from a real shell where one is involved. A signal "during the write" is sent by
// the fake `ps`: its last run is the process guard inside the write transaction,
// with the transaction's next step still to come, so `kill` of its parent there
// meets the write every time.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "recover/base/json.h"
#include "recover/base/path_text.h"
#include "recover/command_output.h"
#include "recover/platform/interruption.h"
#include "recover/state_db.h"
#include "recover/workspace_paths.h"
#include "reliability/kill_points.h"
#include "reliability/transaction_tool.h"
#include "support/fake_ps.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace corvane::reliability {
namespace {

namespace fs = std::filesystem;
using testing::ToolResult;
using testing::ToolRun;

const std::string INTERRUPTED_LINE = std::string(recover::INTERRUPTED) + "\n";
const std::string UNREPORTED_LINE = std::string(recover::CHANGED_UNREPORTED) + "\n";

[[nodiscard]] std::string quoted(const std::string& word) {
  std::string text = "'";
  for (const char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

[[nodiscard]] std::string shell_words(const std::vector<std::string>& command) {
  std::string text;
  for (const std::string& word : command) text += (text.empty() ? "" : " ") + quoted(word);
  return text;
}

// The signal that strace and kill call `name`.
[[nodiscard]] int signal_number(const std::string& name) {
  if (name == "INT") return SIGINT;
  if (name == "TERM") return SIGTERM;
  if (name == "HUP") return SIGHUP;
  if (name == "QUIT") return SIGQUIT;
  throw std::invalid_argument("unknown signal " + name);
}

// Who the fake `ps` signals on its chosen run.
enum class Recipient {
  Program,  // the program that runs it, alone
  Group,    // the program's process group, as Ctrl-C at a terminal does
};

// The shell command that sends `signal` ("INT", "HUP", ...) to `recipient`, run
// by the fake `ps`. The listing runs in a process group of its own, so a signal to
// the program's group does not reach it.
[[nodiscard]] std::string sending(const std::string& signal, Recipient recipient) {
  const std::string target =
      recipient == Recipient::Program ? "$PPID" : "-$(cut -d' ' -f5 /proc/$PPID/stat)";
  return "kill -" + signal + " " + target;
}

// A fake `ps` that lists no editor, counts its runs in `dir`/ps-calls and, on run
// number `when` (never when 0), runs the shell command `action` first.
class SignallingPs {
 public:
  SignallingPs(const fs::path& dir, std::size_t when, const std::string& action)
      : calls_(dir / "ps-calls") {
    fake_.write("ps", "n=$(cat " + quoted(calls_.string()) + " 2>/dev/null || echo 0)\n" +
                          "n=$((n+1))\necho $n > " + quoted(calls_.string()) + "\n" +
                          "if [ $n -eq " + std::to_string(when) + " ]; then " + action + "; fi\n" +
                          "printf 'init\\nbash\\n'\n");
  }
  [[nodiscard]] std::string search_path() const { return fake_.search_path(); }
  // How many times it ran.
  [[nodiscard]] std::size_t calls() const {
    return fs::exists(calls_) ? std::stoul(testing::read_file(calls_)) : 0;
  }

 private:
  fs::path calls_;
  testing::FakePs fake_;
};

// The write commands of both command lines, each on a fresh copy of its workspace.
enum class Command { Quarantine, QuarantineRestore, Recover, Undo };

[[nodiscard]] const char* name_of(Command command) {
  switch (command) {
    case Command::Quarantine:
      return "quarantine";
    case Command::QuarantineRestore:
      return "quarantine restore";
    case Command::Recover:
      return "recover";
    case Command::Undo:
      return "undo";
  }
  return "?";
}

[[nodiscard]] bool quarantines(Command command) {
  return command == Command::Quarantine || command == Command::QuarantineRestore;
}

// One prepared run of a write command.
struct Prepared {
  std::vector<std::string> command;
  fs::path database;
  std::string before;  // the row before the run
};

// The backup folder that the result line `line` names; throws when it names none.
[[nodiscard]] std::string backup_folder_in(const std::string& line) {
  const recover::Json printed = recover::load_json(line);
  const recover::Json* folder = printed.find("backup_directory");
  if (folder == nullptr || folder->as_text() == nullptr) {
    throw std::runtime_error("no backup folder in the result: " + line);
  }
  return *folder->as_text();
}

class WriteEndingsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    quarantine_ = std::make_unique<Workbench>(Kind::Quarantine);
    context_ = std::make_unique<Workbench>(Kind::Context);
  }
  static void TearDownTestSuite() {
    quarantine_.reset();
    context_.reset();
  }

  // `command` ready to run on a fresh workspace in `dir`: for a restore or an undo,
  // its change has been made first.
  [[nodiscard]] static Prepared prepare(Command command, const fs::path& dir) {
    const Workbench& bench = quarantines(command) ? *quarantine_ : *context_;
    const Layout layout = bench.copy_to(dir);
    fs::create_directories(layout.backups);
    Prepared prepared;
    prepared.database = layout.workspace / recover::DB_NAME;
    const std::string conversation = conversation_of(bench.kind());
    const std::vector<std::string> recovering = {CORVANE_RECOVER_BINARY,
                                                 "recover",
                                                 layout.workspace.string(),
                                                 conversation,
                                                 "--backup-folder",
                                                 (layout.backups / "recovery").string(),
                                                 "--yes",
                                                 "--json"};
    switch (command) {
      case Command::Quarantine:
        prepared.command = bench.apply_command(layout);
        break;
      case Command::QuarantineRestore:
        prepared.command = bench.restore_command(layout, bench.apply_fully(layout, dir), true);
        break;
      case Command::Recover:
        prepared.command = recovering;
        break;
      case Command::Undo: {
        const ToolResult recovered = bench.run(recovering, dir);
        if (recovered.exit_code != 0) throw std::runtime_error("recover failed: " + recovered.err);
        const std::string folder = backup_folder_in(recovered.out);
        prepared.command = {CORVANE_RECOVER_BINARY,
                            "undo",
                            layout.workspace.string(),
                            conversation,
                            folder,
                            "--apply",
                            "--json"};
        break;
      }
    }
    prepared.before = recover::read_state(prepared.database);
    return prepared;
  }

  // The number of the last run of `ps` in an undisturbed run of `command`: the
  // guard inside its write.
  [[nodiscard]] static std::size_t last_listing(Command command) {
    const testing::TempDir dir;
    const Prepared prepared = prepare(command, dir.path());
    const SignallingPs ps(dir.path(), 0, ":");
    ToolRun run{{prepared.command.begin() + 1, prepared.command.end()}, ps.search_path()};
    const ToolResult result = testing::run_tool(prepared.command.front(), run, dir.path());
    if (result.exit_code != 0) throw std::runtime_error("undisturbed run failed: " + result.err);
    return ps.calls();
  }

  [[nodiscard]] static std::string row(const Prepared& prepared) {
    return recover::read_state(prepared.database);
  }
  [[nodiscard]] static bool journal_left(const Prepared& prepared) {
    return fs::exists(fs::path(prepared.database.string() + "-journal"));
  }

  static std::unique_ptr<Workbench> quarantine_;
  static std::unique_ptr<Workbench> context_;
};

std::unique_ptr<Workbench> WriteEndingsTest::quarantine_;
std::unique_ptr<Workbench> WriteEndingsTest::context_;

TEST_F(WriteEndingsTest, AShellStopsAfterAWriteThatASignalRolledBack) {
  // dash goes on after a command killed by a signal that only the command got,
  // and reports 128 + the signal; bash, at Ctrl-C to the whole group, stops only
  // when the command died by SIGINT, and so does not run the next command.
  struct Case {
    const char* name;
    std::string signal;
    Recipient recipient;
    std::vector<std::string> shell;  // followed by the script
    std::string script_tail;
    std::string out;
    int shell_signal;  // 0: the shell exits 0
  };
  const std::vector<Case> cases = {
      {"sh, SIGINT to the program",
       "INT",
       Recipient::Program,
       {"/bin/sh", "-c"},
       "; echo after $?",
       "after 130\n",
       0},
      {"sh, SIGTERM to the program",
       "TERM",
       Recipient::Program,
       {"/bin/sh", "-c"},
       "; echo after $?",
       "after 143\n",
       0},
      {"sh, SIGHUP to the program",
       "HUP",
       Recipient::Program,
       {"/bin/sh", "-c"},
       "; echo after $?",
       "after 129\n",
       0},
      {"sh, SIGQUIT to the program",
       "QUIT",
       Recipient::Program,
       {"/bin/sh", "-c"},
       "; echo after $?",
       "after 131\n",
       0},
      {"bash, Ctrl-C to the process group",
       "INT",
       Recipient::Group,
       {"/usr/bin/setsid", "/bin/bash", "-c"},
       "; echo after",
       "",
       SIGINT},
  };
  for (const Command command : {Command::Quarantine, Command::QuarantineRestore}) {
    const std::size_t inside = last_listing(command);
    for (const Case& test : cases) {
      SCOPED_TRACE(std::string(name_of(command)) + ": " + test.name);
      const testing::TempDir dir;
      const Prepared prepared = prepare(command, dir.path());
      const SignallingPs ps(dir.path(), inside, sending(test.signal, test.recipient));
      ToolRun run{{test.shell.begin() + 1, test.shell.end()}, ps.search_path()};
      run.arguments.push_back(shell_words(prepared.command) + test.script_tail);
      const ToolResult result = testing::run_tool(test.shell.front(), run, dir.path());
      EXPECT_EQ(result.out, test.out);
      // dash adds a line of its own ("Terminated") for most signals.
      EXPECT_TRUE(result.err.starts_with(INTERRUPTED_LINE)) << result.err;
      EXPECT_EQ(result.signal, test.shell_signal);
      EXPECT_EQ(result.exit_code, test.shell_signal == 0 ? 0 : -1);
      EXPECT_EQ(ps.calls(), inside) << "the program went on after the signal";
      EXPECT_EQ(row(prepared), prepared.before) << "rolled back, yet changed";
      EXPECT_FALSE(journal_left(prepared));
    }
  }
}

TEST_F(WriteEndingsTest, ASignalIgnoredAtTheStartNeverInterruptsAWrite) {
  // nohup ignores SIGHUP; a non-interactive shell starts a background job with
  // SIGINT and SIGQUIT ignored.
  struct Case {
    const char* name;
    std::string signal;
    std::vector<std::string> runner;  // followed by the command, or by a script
    bool script;
    std::string script_tail;
    std::string last_line;  // what follows the result line on standard output
  };
  const std::vector<Case> cases = {
      {"nohup, SIGHUP", "HUP", {"/usr/bin/nohup"}, false, "", ""},
      {"background job, SIGINT",
       "INT",
       {"/bin/sh", "-c"},
       true,
       " & wait $!; echo status $?",
       "status 0\n"},
      {"background job, SIGQUIT",
       "QUIT",
       {"/bin/sh", "-c"},
       true,
       " & wait $!; echo status $?",
       "status 0\n"},
  };
  for (const Command command : {Command::Quarantine, Command::Recover}) {
    const std::size_t inside = last_listing(command);
    for (const Case& test : cases) {
      SCOPED_TRACE(std::string(name_of(command)) + ": " + test.name);
      const testing::TempDir dir;
      const Prepared prepared = prepare(command, dir.path());
      const SignallingPs ps(dir.path(), inside, sending(test.signal, Recipient::Program));
      ToolRun run{{test.runner.begin() + 1, test.runner.end()}, ps.search_path()};
      if (test.script) {
        run.arguments.push_back(shell_words(prepared.command) + test.script_tail);
      } else {
        run.arguments.insert(run.arguments.end(), prepared.command.begin(), prepared.command.end());
      }
      const ToolResult result = testing::run_tool(test.runner.front(), run, dir.path());
      EXPECT_EQ(result.exit_code, 0) << result.err;
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(ps.calls(), inside);
      ASSERT_TRUE(result.out.ends_with("}\n" + test.last_line)) << result.out;
      const std::string line = result.out.substr(0, result.out.size() - test.last_line.size());
      EXPECT_FALSE(backup_folder_in(line).empty());
      EXPECT_NE(row(prepared), prepared.before) << "the write did not complete";
      EXPECT_FALSE(journal_left(prepared));
    }
  }
}

TEST_F(WriteEndingsTest, ASignalAfterTheCommitLetsTheResultOut) {
  // Sent as the program writes its result line, its last write: after the COMMIT,
  // so the change stands and the program says so, then exits 0.
  const std::string strace = CORVANE_STRACE;
  ASSERT_FALSE(strace.empty()) << "strace is required (make test installs it)";
  for (const Command command : {Command::Quarantine, Command::Undo}) {
    KillTarget target;
    target.search_path = quarantine_->search_path();
    std::optional<Prepared> prepared;
    target.prepare = [&](const fs::path& dir) {
      prepared = prepare(command, dir);
      return prepared->command;
    };
    std::vector<std::string> seen;
    target.check = [&](const fs::path&, RunEnd, const ToolResult& result) {
      SCOPED_TRACE(name_of(command));
      EXPECT_EQ(result.exit_code, 0) << result.err;
      EXPECT_EQ(result.err, "");
      const recover::Json printed = recover::load_json(result.out);
      EXPECT_NE(printed.as_object(), nullptr) << result.out;
      EXPECT_NE(row(*prepared), prepared->before) << "completed without its change";
      return Findings{};
    };
    const std::size_t writes = count_calls(strace, target, {"write"}).at("write");
    ASSERT_GT(writes, 0u);
    std::vector<SignalPoint> points;
    for (const std::string& signal : termination_signals()) {
      points.push_back(SignalPoint{"write", writes, signal});
    }
    const KillReport report = signal_at(strace, target, points);
    ASSERT_EQ(report.per_end.count(RunEnd::Completed), 1u) << name_of(command);
    EXPECT_EQ(report.per_end.at(RunEnd::Completed), points.size());
  }
}

TEST_F(WriteEndingsTest, AResultThatCannotBePrintedFollowsTheChangeOnStandardError) {
  // A full disk under standard output, and a reader that went away before the
  // result came (its end of the pipe closed first, so that the write meets no
  // reader every time).
  struct Sink {
    const char* name;
    std::string before;  // the script around the command
    std::string after;
  };
  const std::vector<Sink> sinks = {
      {"/dev/full", "exec ", " > /dev/full"},
      {"closed pipe", "{ while [ ! -e closed ]; do sleep 0.01; done; ",
       "; echo $? > status; } | { exec 0<&-; : > closed; }"},
  };
  for (const Command command :
       {Command::Quarantine, Command::QuarantineRestore, Command::Recover, Command::Undo}) {
    for (const Sink& sink : sinks) {
      SCOPED_TRACE(std::string(name_of(command)) + " > " + sink.name);
      const testing::TempDir dir;
      const Prepared prepared = prepare(command, dir.path());
      ToolRun run{{"-c", "cd " + quoted(dir.path().string()) + " && " + sink.before +
                             shell_words(prepared.command) + sink.after},
                  quarantine_->search_path()};
      const ToolResult result = testing::run_tool("/bin/sh", run, dir.path());
      const int status = fs::exists(dir / "status") ? std::stoi(testing::read_file(dir / "status"))
                                                    : result.exit_code;
      EXPECT_EQ(status, recover::EXIT_UNREPORTED) << result.err;
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(result.out, "");
      ASSERT_TRUE(result.err.starts_with(UNREPORTED_LINE)) << result.err;
      const std::string line = result.err.substr(UNREPORTED_LINE.size());
      const recover::Json printed = recover::load_json(line);
      ASSERT_NE(printed.as_object(), nullptr);
      if (command == Command::Quarantine || command == Command::Recover) {
        const std::string folder = backup_folder_in(line);
        EXPECT_TRUE(fs::is_directory(recover::text_path(folder))) << folder;
      }
      EXPECT_NE(row(prepared), prepared.before) << "the change was not made";
      EXPECT_FALSE(journal_left(prepared));
    }
  }
}

TEST_F(WriteEndingsTest, OutsideAWriteASignalEndsTheProgramAtOnce) {
  // A dry run holds nothing, and a recovery that asks first holds nothing before
  // the answer (here a yes, waiting on standard input): the signal from the first
  // listing, in the review, ends either before it prints anything, even the
  // question.
  struct Case {
    const char* name;
    Command command;
    bool dry_run;  // without its last argument (--apply)
    bool ask;      // without --yes, answered yes
  };
  const std::vector<Case> cases = {
      {"quarantine dry run", Command::Quarantine, true, false},
      {"recover, asking first", Command::Recover, false, true},
  };
  for (const Case& test : cases) {
    for (const std::string& signal : termination_signals()) {
      SCOPED_TRACE(std::string(test.name) + ", SIG" + signal);
      const testing::TempDir dir;
      const Prepared prepared = prepare(test.command, dir.path());
      std::vector<std::string> command = prepared.command;
      if (test.dry_run) command.pop_back();
      if (test.ask) std::erase(command, std::string("--yes"));
      const SignallingPs ps(dir.path(), 1, sending(signal, Recipient::Program));
      ToolRun run{{command.begin() + 1, command.end()}, ps.search_path()};
      const ToolResult result = testing::run_tool(command.front(), run, dir.path(), "y\n");
      EXPECT_EQ(result.signal, signal_number(signal));
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(ps.calls(), 1u);
      EXPECT_EQ(row(prepared), prepared.before);
    }
  }
}

TEST_F(WriteEndingsTest, TheListingStartsWithDefaultSignalsWhateverTheWriteHolds) {
  // Under nohup SIGHUP is ignored from the start; inside the write SIGINT, SIGTERM
  // and SIGQUIT are held and SIGPIPE ignored. A blocked mask and an ignored
  // disposition both pass through exec: the listing must get neither. The listing
  // records its own masks from inside the write.
  const std::size_t inside = last_listing(Command::Quarantine);
  const testing::TempDir dir;
  const Prepared prepared = prepare(Command::Quarantine, dir.path());
  const fs::path seen = dir / "listing-signals";
  // Read by the shell's own builtins: a program it started would read the shell's
  // masks while the shell blocks every signal around its fork.
  const SignallingPs ps(dir.path(), inside,
                        "while read -r line; do case $line in SigBlk:*|SigIgn:*) "
                        "echo \"$line\";; esac; done < /proc/$$/status > " +
                            quoted(seen.string()));
  ToolRun run{{prepared.command.begin(), prepared.command.end()}, ps.search_path()};
  const ToolResult result = testing::run_tool("/usr/bin/nohup", run, dir.path());
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::istringstream lines(testing::read_file(seen));
  int masks = 0;
  for (std::string name, hex; lines >> name >> hex; ++masks) {
    SCOPED_TRACE(name);
    const unsigned long long mask = std::stoull(hex, nullptr, 16);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
      EXPECT_EQ((mask >> (signal - 1)) & 1U, 0U) << sigabbrev_np(signal);
    }
  }
  EXPECT_EQ(masks, 2);
}

}  // namespace
}  // namespace corvane::reliability
