// Corrupted copies of real log and manifest files, fed through the decoders: each
// must refuse or decode, never crash or read outside its input (run under the
// SANITIZE build to check the latter).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kv_readonly/log_reader.h"
#include "kv_readonly/manifest.h"
#include "kv_readonly/write_batch.h"
#include "log_builder.h"
#include "support/leveldb_store.h"
#include "support/temp_dir.h"

namespace corvane::kv_readonly {
namespace {

namespace fs = std::filesystem;
using namespace test;  // NOLINT(google-build-using-namespace)

// One log file and the manifest of a real store, both read into memory.
struct RealFiles {
  Vec log;
  Vec manifest;
};

const RealFiles& real_files() {
  // Built once, on first use, and shared by every test. The temporary store is closed by its inner
  // scope before its files are read.
  static const RealFiles files = [] {
    const testing::TempDir dir;
    {
      testing::LevelDbOptions options;
      options.write_buffer_size = 256 << 10;
      testing::LevelDbStore store(dir.path(), options);
      for (int i = 0; i < 400; ++i) {
        store.put("exchange:" + std::to_string(i), std::string(1000 + 37 * i, 'e'));
        if (i % 9 == 0) store.remove("exchange:" + std::to_string(i / 3));
      }
      store.compact();
      for (int i = 0; i < 30; ++i) {
        store.put("history:" + std::to_string(i), std::string(i % 3 == 0 ? 40'000 : 100, 'h'));
        if (i % 4 == 0) store.remove("exchange:" + std::to_string(i));
      }
    }
    RealFiles out;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      // Empty logs are skipped. If several logs have content, the one the directory iteration
      // reaches last is kept.
      if (name.ends_with(".log") && fs::file_size(entry.path()) > 0) {
        out.log = bytes(testing::read_file(entry.path()));
      }
    }
    const std::string current = testing::read_file(dir / "CURRENT");
    // CURRENT ends in a newline; dropping the last character leaves the manifest's file name.
    out.manifest = bytes(testing::read_file(dir / current.substr(0, current.size() - 1)));
    return out;
  }();
  return files;
}

// Decodes a log file through its records and batches.
void decode_log(Bytes data) {
  // One budget covers every batch in the log, so limits apply across the whole file.
  Budget budget;
  LogReader records(data);
  while (const auto record = records.next()) {
    BatchReader batch(*record, budget);
    // Decodes every entry and discards it; only a refusal or a fault matters here.
    while (batch.next()) {
    }
  }
}

void decode_manifest(Bytes data) {
  Budget budget;
  (void)replay_manifest(data, budget);
}

// One random corruption of `data`.
void mutate(Vec& data, std::mt19937_64& random) {
  // An empty vector returns at once, because pick(0) would ask for the range 0 to −1. Truncation
  // below can empty the data before later mutations run.
  if (data.empty()) return;
  const auto pick = [&](std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
  };
  // Five kinds of damage: flip a byte, overwrite one with a random value, truncate to a shorter
  // length (possibly zero), delete a byte, or insert one.
  switch (pick(5)) {
    case 0:
      flip_byte(data, pick(data.size()));
      break;
    case 1:
      data[pick(data.size())] = static_cast<std::uint8_t>(pick(256));
      break;
    case 2:
      data.resize(pick(data.size()));
      break;
    case 3:
      data.erase(data.begin() + static_cast<std::ptrdiff_t>(pick(data.size())));
      break;
    default:
      data.insert(data.begin() + static_cast<std::ptrdiff_t>(pick(data.size())),
                  static_cast<std::uint8_t>(pick(256)));
      break;
  }
}

// Counts how the decoder ended over `rounds` corrupted copies of `original`.
// With `repair`, fragment checksums are fixed after corrupting, so the damage
// reaches the batch and edit decoders behind the checksum.
std::pair<int, int> run(const Vec& original, void (*decode)(Bytes), int rounds, bool repair,
                        std::uint64_t seed) {
  // A fixed seed makes each run's corruptions the same every time, so any failure can be
  // reproduced.
  std::mt19937_64 random(seed);
  int refused = 0;
  int decoded = 0;
  for (int round = 0; round < rounds; ++round) {
    Vec copy = original;
    const int mutations = 1 + static_cast<int>(random() % 4);
    for (int m = 0; m < mutations; ++m) mutate(copy, random);
    // Without repair, most damage stops at the log checksums.
    if (repair) fix_all_checksums(copy);
    try {
      decode(copy);
      ++decoded;
    } catch (const recover::RecoveryError&) {
      ++refused;
    }
  }
  return {refused, decoded};
}

TEST(Mutation, OriginalsDecode) {
  // A log of more than two blocks lets the damage land in records that span or follow block
  // boundaries.
  ASSERT_GT(real_files().log.size(), 2 * BLOCK_SIZE);
  ASSERT_FALSE(real_files().manifest.empty());
  EXPECT_NO_THROW(decode_log(real_files().log));
  EXPECT_NO_THROW(decode_manifest(real_files().manifest));
}

TEST(Mutation, CorruptedLogsRefuseOrDecode) {
  const auto [raw_refused, raw_decoded] = run(real_files().log, decode_log, 300, false, 1);
  const auto [refused, decoded] = run(real_files().log, decode_log, 300, true, 2);
  EXPECT_GT(raw_refused, 0);
  EXPECT_GT(refused, 0);
  // Each round ends as exactly one refusal or one decode, so the four counts sum to the two runs'
  // 300 rounds each.
  EXPECT_EQ(raw_refused + raw_decoded + refused + decoded, 600);
}

TEST(Mutation, CorruptedManifestsRefuseOrDecode) {
  const auto [raw_refused, raw_decoded] =
      run(real_files().manifest, decode_manifest, 3000, false, 3);
  const auto [refused, decoded] = run(real_files().manifest, decode_manifest, 3000, true, 4);
  EXPECT_GT(raw_refused, 0);
  EXPECT_GT(refused, 0);
  // 3000 rounds per run, with and without repair, give 6000 outcomes in all.
  EXPECT_EQ(raw_refused + raw_decoded + refused + decoded, 6000);
}

}  // namespace
}  // namespace corvane::kv_readonly
