/*
 * Tests store_fingerprint, which maps each file name in a LevelDB directory to the recover::digest
 * of its contents, in the map's name order. A callback passed as the second argument runs while
 * the files are read. If it adds, removes or grows a file, the call refuses with CHANGED; a no-op
 * leaves the result intact. Failures that are not the store's own refusals are reported as CANNOT.
 * Refusals such as an unsupported entry or a non-directory root keep their own sentence.
 */
#include "kv_readonly/fingerprint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log_builder.h"
#include "recover/base/digest.h"
#include "support/leveldb_store.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace corvane::kv_readonly {
namespace {

namespace fs = std::filesystem;
using test::refusal;
using testing::TempDir;
using testing::write_file;

constexpr const char* CHANGED = "LevelDB source changed.";
constexpr const char* CANNOT = "Cannot fingerprint LevelDB source.";

TEST(Fingerprint, DigestsEveryFileOfARealStoreInNameOrder) {
  const TempDir dir;
  {
    // Scoped so the store object is gone before the directory is fingerprinted.
    testing::LevelDbStore store(dir.path());
    for (int i = 0; i < 100; ++i) store.put("key" + std::to_string(i), std::string(i * 50, 'v'));
  }
  const std::map<std::string, std::string> fingerprint = store_fingerprint(dir.path());
  std::map<std::string, std::string> expected;
  // The expectation is built independently by digesting every directory entry, so a skipped or
  // extra file shows as a mismatch.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    expected[name] = recover::digest(testing::read_file(entry.path()));
  }
  EXPECT_EQ(fingerprint, expected);
  std::vector<std::string> names;
  for (const auto& [name, digest] : fingerprint) names.push_back(name);
  ASSERT_GE(names.size(), 4u);
  // Digits sort before capitals, so the numbered log comes first and MANIFEST-000002 comes last
  // among these names.
  EXPECT_EQ(names[0], "000003.log");
  EXPECT_EQ(names[1], "CURRENT");
  EXPECT_TRUE(fingerprint.contains("LOCK"));
  EXPECT_TRUE(fingerprint.contains("LOG"));
  EXPECT_EQ(names.back(), "MANIFEST-000002");
}

TEST(Fingerprint, EmptyStoreAndEmptyFiles) {
  const TempDir dir;
  // An empty directory is not refused; it gives an empty map.
  EXPECT_TRUE(store_fingerprint(dir.path()).empty());
  // An empty file still gets an entry with the digest of no bytes.
  write_file(dir / "LOCK", "");
  EXPECT_EQ(store_fingerprint(dir.path()).at("LOCK"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Fingerprint, RefusesAStoreChangedDuringTheReads) {
  const TempDir dir;
  write_file(dir / "000003.log", "abc");
  write_file(dir / "CURRENT", "MANIFEST-000002\n");
  EXPECT_EQ(refusal([&] {
              (void)store_fingerprint(dir.path(), [&] { write_file(dir / "000005.log", ""); });
            }),
            CHANGED);
  EXPECT_EQ(refusal([&] {
              (void)store_fingerprint(dir.path(), [&] { fs::remove(dir / "000005.log"); });
            }),
            CHANGED);
  EXPECT_EQ(refusal([&] {
              (void)store_fingerprint(
                  dir.path(), [&] { std::ofstream(dir / "000003.log", std::ios::app) << "d"; });
            }),
            CHANGED);
  // The same two files with a no-op callback give both digests, so the refusals above come from
  // the changes alone.
  EXPECT_EQ(store_fingerprint(dir.path(), [] {}).size(), 2u);
}

TEST(Fingerprint, RefusalsPassAndOtherFailuresBecomeItsSentence) {
  const TempDir dir;
  // A missing root is reported as CANNOT, not as a refusal about the directory's shape.
  EXPECT_EQ(refusal([&] { (void)store_fingerprint(dir / "missing"); }), CANNOT);
  write_file(dir / "notes.txt", "");
  EXPECT_EQ(refusal([&] { (void)store_fingerprint(dir.path()); }),
            "Unsupported LevelDB directory entry.");
  // This root is also missing. Whether the failure comes from the missing root or from the
  // callback's runtime_error, the sentence is CANNOT.
  EXPECT_EQ(refusal([&] {
              (void)store_fingerprint(dir / "other", [] { throw std::runtime_error("x"); });
            }),
            CANNOT);
  write_file(dir / "file", "");
  // A regular file given as the root keeps its own refusal instead of becoming CANNOT.
  EXPECT_EQ(refusal([&] { (void)store_fingerprint(dir / "file"); }),
            "Expected a LevelDB directory.");
}

TEST(Fingerprint, AnUnreadableFileGivesTheBoundarySentence) {
  const TempDir dir;
  // Group and others may list the directory, so the unprivileged user reaches CURRENT. Only
  // CURRENT itself is unreadable for it.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read |
                                  fs::perms::others_exec | fs::perms::group_read |
                                  fs::perms::group_exec);
  write_file(dir / "CURRENT", "x");
  fs::permissions(dir / "CURRENT", fs::perms::owner_read);
  EXPECT_EQ(testing::outcome_as_nobody([&] {
              // Every other recovery error is swallowed, so a Refused outcome can only come from
              // the CANNOT sentence.
              try {
                (void)store_fingerprint(dir.path());
              } catch (const recover::RecoveryError& error) {
                if (std::string_view(error.what()) == CANNOT) throw;
              }
            }),
            testing::Outcome::Refused);
}

}  // namespace
}  // namespace corvane::kv_readonly
