// The KV store reader on a compacted store of about 256 MiB, written by the
// LevelDB library: store_fingerprint against `openssl dgst -sha256` over the same
// files, and read_conversation of one conversation against the library's own full
// iteration of the store with checksum verification, both in the same run, with
// the peak resident memory of each.
//
// Peak memory is measured in fresh processes: the benchmark starts itself again
// with "--child KIND ...", and the child reports the high-water mark of its own
// resident memory (VmHWM, which starts afresh at exec, unlike ru_maxrss, which
// carries the parent's size over from the fork). openssl is started by such a
// child, which reports openssl's ru_maxrss; that figure includes the small
// starter's own size at the fork.
#include <fcntl.h>
#include <leveldb/db.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kv_bench_store.h"
#include "kv_readonly/conversation.h"
#include "kv_readonly/fingerprint.h"
#include "recover/platform/memory_reuse.h"
#include "timing.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace kv = corvane::kv_readonly;
using corvane::bench::build_store;
using corvane::bench::file_stats;
using corvane::bench::FileStats;
using corvane::bench::keep;
using corvane::bench::library_scan;
using corvane::bench::load_workload;
using corvane::bench::open_store;
using corvane::bench::save_workload;
using corvane::bench::Workload;

constexpr double MIB = 1024.0 * 1024.0;
constexpr std::uint64_t TARGET_BYTES = std::uint64_t{256} << 20;
constexpr int RUNS = 5;

struct Sample {
  double wall = 0;
  double cpu = 0;
};

double process_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <class Work>
Sample time_in_process(Work&& work) {
  const double cpu = process_cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  work();
  const auto stop = std::chrono::steady_clock::now();
  return {std::chrono::duration<double>(stop - start).count(), process_cpu_seconds() - cpu};
}

std::vector<char*> c_args(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const std::string& arg : argv) out.push_back(const_cast<char*>(arg.c_str()));
  out.push_back(nullptr);
  return out;
}

// Runs `argv` with its standard output sent to `out_fd` (or discarded); waits for
// it and returns its rusage. Throws when it cannot start or fails.
rusage run(const std::vector<std::string>& argv, int out_fd = -1) {
  std::vector<char*> args = c_args(argv);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
  if (out_fd >= 0) ::close(out_fd);
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(argv[0] + " failed");
  }
  return usage;
}

double cpu_seconds(const rusage& usage) {
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Sample time_child(const std::vector<std::string>& argv) {
  const auto start = std::chrono::steady_clock::now();
  const rusage usage = run(argv);
  const auto stop = std::chrono::steady_clock::now();
  return {std::chrono::duration<double>(stop - start).count(), cpu_seconds(usage)};
}

// The number that `argv` prints: the peak memory a "--child" run reports.
long reported_kib(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::string output;
  {
    const int read_end = fds[0];
    static_cast<void>(run(argv, fds[1]));
    char buffer[256];
    for (ssize_t got; (got = ::read(read_end, buffer, sizeof buffer)) > 0;) {
      output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(read_end);
  }
  return std::atol(output.c_str());
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Runs `a` and `b` alternately, RUNS times each after one warm-up run each, so
// that other load on the machine falls on both alike; the medians.
template <class A, class B>
std::pair<Sample, Sample> paired(A&& a, B&& b) {
  static_cast<void>(a());
  static_cast<void>(b());
  std::vector<double> a_wall, a_cpu, b_wall, b_cpu;
  for (int i = 0; i < RUNS; ++i) {
    const Sample first = a();
    const Sample second = b();
    a_wall.push_back(first.wall);
    a_cpu.push_back(first.cpu);
    b_wall.push_back(second.wall);
    b_cpu.push_back(second.cpu);
  }
  return {{median(a_wall), median(a_cpu)}, {median(b_wall), median(b_cpu)}};
}

// This process's resident high-water mark in KiB, from /proc/self/status.
long own_peak_kib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib;
}

// "--child KIND ARGS": one operation in a fresh process, which prints its peak
// resident memory in KiB. "run COMMAND..." prints the ru_maxrss of COMMAND.
int child(int argc, char** argv) {
  const std::string kind = argv[2];
  if (kind == "run" && argc > 3) {
    std::vector<std::string> command(argv + 3, argv + argc);
    std::printf("%ld\n", run(command).ru_maxrss);
    return 0;
  }
  if (kind == "fingerprint" && argc == 4) {
    keep(kv::store_fingerprint(argv[3]));
  } else if (kind == "conversation" && argc == 5) {
    keep(kv::read_conversation(argv[3], argv[4]));
  } else if (kind == "leveldb-scan" && argc == 4) {
    auto db = open_store(argv[3], false);
    keep(library_scan(*db));
  } else if (kind != "idle") {
    return 2;
  }
  std::printf("%ld\n", own_peak_kib());
  return 0;
}

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / MIB; }
double mib_kib(long kib) { return static_cast<double>(kib) / 1024.0; }

void print_rates(const char* ours_name, const char* theirs_name, double store_mib,
                 const Sample& ours, const Sample& theirs, double goal) {
  std::printf("  %-20s wall %7.3f s = %7.1f MiB/s   cpu %7.3f s = %7.1f MiB/s\n", ours_name,
              ours.wall, store_mib / ours.wall, ours.cpu, store_mib / ours.cpu);
  std::printf("  %-20s wall %7.3f s = %7.1f MiB/s   cpu %7.3f s = %7.1f MiB/s\n", theirs_name,
              theirs.wall, store_mib / theirs.wall, theirs.cpu, store_mib / theirs.cpu);
  std::printf("  throughput ratio: wall %.2f, cpu %.2f (goal >= %.2f)\n", theirs.wall / ours.wall,
              theirs.cpu / ours.cpu, goal);
}

}  // namespace

int main(int argc, char** argv) {
  // As the programs run: freed memory is kept for the next run.
  corvane::recover::keep_freed_memory();
  if (argc >= 3 && std::string(argv[1]) == "--child") return child(argc, argv);
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  // Usage: bench_kv [DIR]. With DIR, the stores are built there (or reused when
  // DIR already holds them) and kept; otherwise in a temporary directory.
  const bool keep_stores = argc == 2;
  fs::path base;
  if (keep_stores) {
    base = argv[1];
    fs::create_directories(base);
  } else {
    std::string pattern = (fs::temp_directory_path() / "corvane-kv-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    base = pattern;
  }
  const fs::path store = base / "store";
  const fs::path library_copy = base / "library-copy";
  const bool reuse = keep_stores && fs::exists(base / "workload.txt");

  const auto built_at = std::chrono::steady_clock::now();
  Workload workload;
  if (reuse) {
    workload = load_workload(base);
  } else {
    std::printf("Building the store with the LevelDB library...\n");
    std::fflush(stdout);
    workload = build_store(store, TARGET_BYTES);
    // The library recovers the log into a table when it opens a store, so it
    // scans a copy and leaves the measured store as written.
    fs::copy(store, library_copy, fs::copy_options::recursive);
    if (keep_stores) save_workload(base, workload);
  }
  const FileStats stats = file_stats(store);
  const double store_mib = mib(stats.total);
  std::printf(
      "store: %.1f MiB in %zu files (%zu tables, %zu logs), largest %.1f MiB; "
      "%zu conversations, %.1f MiB of keys and values; ready in %.0f s\n",
      store_mib, stats.files.size(), stats.tables, stats.logs, mib(stats.largest),
      workload.ids.size(), mib(workload.written),
      std::chrono::duration<double>(std::chrono::steady_clock::now() - built_at).count());
  std::printf("medians of %d alternating runs each; files in the page cache\n\n", RUNS);

  // --- fingerprint against openssl ---------------------------------------------------
  std::vector<std::string> openssl = {"openssl", "dgst", "-sha256"};
  for (const fs::path& file : stats.files) openssl.push_back(file.string());
  const auto [fingerprint, digest] =
      paired([&] { return time_in_process([&] { keep(kv::store_fingerprint(store)); }); },
             [&] { return time_child(openssl); });
  std::printf("store_fingerprint against openssl dgst -sha256 over the same %zu files:\n",
              stats.files.size());
  print_rates("store_fingerprint", "openssl", store_mib, fingerprint, digest, 0.9);

  std::vector<std::string> measured_openssl = {self, "--child", "run"};
  measured_openssl.insert(measured_openssl.end(), openssl.begin(), openssl.end());
  const long fingerprint_kib = reported_kib({self, "--child", "fingerprint", store});
  const long openssl_kib = reported_kib(measured_openssl);
  const long idle_kib = reported_kib({self, "--child", "idle"});
  std::printf(
      "  peak memory: store_fingerprint %.1f MiB (limit %.1f = largest file + 64), "
      "openssl %.1f MiB, idle benchmark process %.1f MiB\n\n",
      mib_kib(fingerprint_kib), mib(stats.largest) + 64, mib_kib(openssl_kib), mib_kib(idle_kib));

  // --- read_conversation against the library's full scan -----------------------------
  const std::string& id = workload.ids[0];
  const kv::ConversationRecords records = kv::read_conversation(store, id);
  std::uint64_t retained = 0;
  for (const auto& [key, value] : records) retained += key.size() + value.size();
  auto db = open_store(library_copy, false);
  std::uint64_t scanned = 0;
  const auto [reading, scanning] =
      paired([&] { return time_in_process([&] { keep(kv::read_conversation(store, id)); }); },
             [&] { return time_in_process([&] { scanned = library_scan(*db); }); });
  db.reset();
  std::printf(
      "read_conversation of one conversation (%zu records, %.2f MiB) against the "
      "library's full iteration with checksums (%.1f MiB of keys and values), rates "
      "per MiB of store:\n",
      records.size(), mib(retained), mib(scanned));
  print_rates("read_conversation", "LevelDB scan", store_mib, reading, scanning, 0.5);

  const long read_kib = reported_kib({self, "--child", "conversation", store, id});
  const long scan_kib = reported_kib({self, "--child", "leveldb-scan", library_copy});
  std::printf(
      "  peak memory: read_conversation %.1f MiB (limit %.1f = largest file + retained "
      "+ 64), LevelDB open and scan %.1f MiB\n",
      mib_kib(read_kib), mib(stats.largest) + mib(retained) + 64, mib_kib(scan_kib));

  if (!keep_stores) fs::remove_all(base);
  return 0;
}
