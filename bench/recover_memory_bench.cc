// The peak resident memory of the whole corvane-recover program recovering one
// conversation: `corvane-recover recover --yes` run as a child process on
// workspaces whose state value is about 1.6, 3.2 and 6.3 MiB, its high-water mark
// taken from the resource usage that wait4 reports and set against the size of the
// value; beside it the same figure for `corvane-recover --help`, the program's own
// baseline, so that what the data adds shows.
//
// The conversations are those of the context plan benchmark: a source of long
// exchanges whose history lies in the state value itself, its saved summary 100
// exchanges before the end, among shorter conversations; the source's history and
// the number of other conversations grow with the size. The KV store beside the
// database is a small one written by the LevelDB library, holding no record of the
// source: the recovery reads the store, copies it into the backup and finds the
// history inline. Every run gets a fresh copy of the workspace, as a recovery
// replaces the row and writes a backup, and the process guard runs against a fake
// `ps`, first on the child's PATH, that lists no editor.
//
// A child's high-water mark starts from what it copies of this process at fork,
// so the benchmark holds no state value when it starts one.
#include <fcntl.h>
#include <leveldb/db.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "chat_state.h"
#include "peak_memory.h"
#include "recover/platform/unique_fd.h"
#include "recover/workspace_paths.h"
#include "scratch.h"
#include "surgery/kv_store.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace bench = corvane::bench;
namespace recover = corvane::recover;
namespace surgery = corvane::surgery;
using corvane::bench::ScratchDir;
using corvane::bench::write_text;
using recover::UniqueFd;

constexpr int RUNS = 3;
constexpr const char* PROGRAM = CORVANE_RECOVER_BINARY;
constexpr const char* WORKSPACE_ID = "0123456789abcdef0123456789abcdef";
constexpr const char* WORKSPACE_JSON = R"({"folder":"file:///home/user/project"})";
// The source's exchanges after its saved summary, which the recovered thread keeps;
// within the default history limit of 200.
constexpr std::size_t RECOVERED_EXCHANGES = 100;
// The smallest workspace's shape: a state value of about 1.6 MiB.
constexpr std::size_t SOURCE_EXCHANGES = 125;
constexpr std::size_t OTHER_CONVERSATIONS = 48;
constexpr double GOAL = 8.0;  // the peak, in multiples of the state value

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// state.vscdb with the editor's ItemTable holding the extension's row and two
// small rows of others.
void write_database(const fs::path& file, const std::string& state) {
  bench::write_state_database(
      file, state,
      "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);"
      "INSERT INTO ItemTable VALUES ('workbench.panel.chat', '{\"visible\":true}');"
      "INSERT INTO ItemTable VALUES ('memento/webviewView.other-extension', "
      "'{\"webviewState\":\"[]\"}')");
}

// A KV store written by the LevelDB library holding one record of another
// conversation.
void write_kv_store(const fs::path& dir) {
  leveldb::Options options;
  options.create_if_missing = true;
  options.error_if_exists = true;
  leveldb::DB* raw = nullptr;
  if (!leveldb::DB::Open(options, dir.string(), &raw).ok()) {
    throw std::runtime_error("cannot create the KV store");
  }
  const std::unique_ptr<leveldb::DB> db(raw);
  leveldb::WriteOptions durable;
  durable.sync = true;
  if (!db->Put(durable, "metadata:00000001-0000-4000-8000-000000001eef", "{}").ok()) {
    throw std::runtime_error("LevelDB put");
  }
}

// The workspace storage directory `parent`/WORKSPACE_ID holding `state`.
fs::path make_workspace(const fs::path& parent, const std::string& state) {
  const fs::path workspace = parent / WORKSPACE_ID;
  const fs::path kv = workspace / surgery::KV_STORE_PARENT / surgery::KV_STORE_NAME;
  fs::create_directories(kv.parent_path());
  write_text(workspace / "workspace.json", WORKSPACE_JSON);
  write_database(workspace / recover::DB_NAME, state);
  write_kv_store(kv);
  return workspace;
}

// This process's environment with `directory` first on PATH.
std::vector<std::string> environment_with_path_first(const fs::path& directory) {
  std::vector<std::string> environment;
  std::string path = "/usr/bin:/bin";
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (text.starts_with("PATH=")) {
      path = text.substr(5);
    } else {
      environment.emplace_back(text);
    }
  }
  environment.push_back("PATH=" + directory.string() + ":" + path);
  return environment;
}

// A null-terminated array of pointers into `texts`, for execve.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

UniqueFd open_file(const fs::path& file, int flags) {
  UniqueFd fd(::open(file.c_str(), flags | O_CLOEXEC, 0600));
  if (!fd.valid()) throw std::system_error(errno, std::generic_category(), "open");
  return fd;
}

// How a child process ran: its wait status and its peak resident memory in KiB,
// the largest of its own and of the children it waited for.
struct ChildRun {
  int status = 0;
  long peak_kib = 0;
};

// Runs PROGRAM with `arguments` and `environment`, standard input from /dev/null
// and its output in `out` and `err`; waits for it with wait4.
ChildRun run_program(std::vector<std::string> arguments, std::vector<std::string> environment,
                     const fs::path& out, const fs::path& err) {
  arguments.insert(arguments.begin(), PROGRAM);
  const std::vector<char*> argv = pointers(arguments);
  const std::vector<char*> envp = pointers(environment);
  const UniqueFd input = open_file("/dev/null", O_RDONLY);
  const UniqueFd output = open_file(out, O_WRONLY | O_CREAT | O_TRUNC);
  const UniqueFd errors = open_file(err, O_WRONLY | O_CREAT | O_TRUNC);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    // Only async-signal-safe calls until the program starts; dup2 clears
    // close-on-exec on the copies.
    if (::dup2(input.get(), STDIN_FILENO) < 0 || ::dup2(output.get(), STDOUT_FILENO) < 0 ||
        ::dup2(errors.get(), STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    ::execve(PROGRAM, argv.data(), envp.data());
    ::_exit(127);
  }
  ChildRun run;
  rusage usage{};
  while (::wait4(pid, &run.status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "wait4");
  }
  run.peak_kib = usage.ru_maxrss;  // KiB on Linux
  return run;
}

// The peak of one run in MiB; refuses a run that did not exit with status 0,
// giving the program's standard error.
double checked_peak_mib(const char* what, std::vector<std::string> arguments,
                        const std::vector<std::string>& environment, const fs::path& scratch) {
  const fs::path out = scratch / "stdout";
  const fs::path err = scratch / "stderr";
  const ChildRun run = run_program(std::move(arguments), environment, out, err);
  if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
    const std::string how = WIFEXITED(run.status)
                                ? "exited with status " + std::to_string(WEXITSTATUS(run.status))
                                : "ended by signal " + std::to_string(WTERMSIG(run.status));
    throw std::runtime_error(std::string(what) + ": " + PROGRAM + " " + how +
                             "; its standard error:\n" + read_text(err));
  }
  return static_cast<double>(run.peak_kib) / 1024.0;
}

double median(std::vector<double> samples) {
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// The workspace of one size, laid out before any child runs.
struct SizedWorkspace {
  std::string name;
  bench::ChatStateShape shape;
  std::size_t state_bytes = 0;
  fs::path workspace;  // the template each run copies
};

SizedWorkspace make_sized_workspace(const fs::path& base, std::size_t scale) {
  SizedWorkspace sized;
  sized.name = std::to_string(scale) + "x";
  sized.shape.source_exchanges = SOURCE_EXCHANGES * scale;
  sized.shape.summary_at = sized.shape.source_exchanges - RECOVERED_EXCHANGES;
  sized.shape.other_conversations = OTHER_CONVERSATIONS * scale;
  const std::string state = bench::chat_state(sized.shape);
  sized.state_bytes = state.size();
  sized.workspace = make_workspace(base / sized.name, state);
  return sized;
}

// The median peak of RUNS recoveries of the source, each on a fresh copy of the
// workspace in `scratch`.
double recover_peak_mib(const SizedWorkspace& sized, const std::vector<std::string>& environment,
                        const fs::path& scratch) {
  std::vector<double> peaks;
  for (int i = 0; i < RUNS; ++i) {
    const fs::path run = scratch / "run";
    const fs::path storage = run / "User" / "workspaceStorage";
    const fs::path workspace = storage / WORKSPACE_ID;
    const fs::path backups = run / "backups";
    fs::create_directories(storage);
    fs::create_directory(backups);
    fs::permissions(backups, fs::perms::owner_all);
    fs::copy(sized.workspace, workspace, fs::copy_options::recursive);
    peaks.push_back(checked_peak_mib("recover",
                                     {"recover", workspace.string(), bench::SOURCE_CONVERSATION,
                                      "--backup-folder", backups.string(), "--yes"},
                                     environment, scratch));
    fs::remove_all(run);
  }
  return median(peaks);
}

void run_bench() {
  const ScratchDir scratch;
  const fs::path fake = scratch.path() / "fake-bin";
  fs::create_directory(fake);
  write_text(fake / "ps", "#!/bin/sh\nprintf 'init\\nbash\\n'\n");
  fs::permissions(fake / "ps", fs::perms::owner_all);
  const std::vector<std::string> environment = environment_with_path_first(fake);

  std::vector<SizedWorkspace> workspaces;
  for (const std::size_t scale : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
    workspaces.push_back(make_sized_workspace(scratch.path() / "templates", scale));
  }
  // Gives the built state values' memory back, so that no child starts with a copy
  // of it.
  ::malloc_trim(0);
  const double own_mib = static_cast<double>(bench::status_kib("VmRSS")) / 1024.0;

  std::vector<double> baselines;
  for (int i = 0; i < RUNS; ++i) {
    baselines.push_back(checked_peak_mib("--help", {"--help"}, environment, scratch.path()));
  }
  const double baseline = median(baselines);

  std::printf(
      "Peak resident memory of the whole `corvane-recover recover --yes` process (ru_maxrss "
      "from wait4, median of %d runs, a fresh workspace copy each; goal <= %.0fx the value)\n",
      RUNS, GOAL);
  std::printf(
      "  baseline `corvane-recover --help`: %.1f MiB (this program held %.1f MiB when it "
      "started the children)\n",
      baseline, own_mib);
  for (const SizedWorkspace& sized : workspaces) {
    const double value = mib(sized.state_bytes);
    const double peak = recover_peak_mib(sized, environment, scratch.path());
    std::printf(
        "  %-3s state value %.2f MiB (%zu conversations; source of %zu exchanges): peak %.1f "
        "MiB = %.1fx the value; %.1f MiB above the baseline = %.1fx\n",
        sized.name.c_str(), value, sized.shape.other_conversations + 1,
        sized.shape.source_exchanges, peak, peak / value, peak - baseline,
        (peak - baseline) / value);
  }
}

}  // namespace

int main() {
  try {
    run_bench();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_recover_memory: %s\n", error.what());
    return 1;
  }
  return 0;
}
