// The KV reader's file access on a real store written by the LevelDB library: the
// listing, the checked reads and the fingerprint see each file exactly as the
// standard library reads it, a change between listing and reading is refused, and
// so is a store reached through a link. Only the standard library is used besides
// the reader, so the same file also runs as a Windows program (under Wine on this
// machine), where the store comes from the environment variable CORVANE_KV_STORE;
// here the test writes its own store when the variable is unset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "kv_readonly/fingerprint.h"
#include "kv_readonly/inventory.h"
#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "support/portable_scratch.h"
#include "support/refusal.h"
#ifndef _WIN32
#include "support/leveldb_store.h"
#endif

namespace corvane::kv_readonly {
namespace {

namespace fs = std::filesystem;

using corvane::testing::refusal;
using Scratch = corvane::testing::PortableScratch;

[[nodiscard]] std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class StoreFilesTest : public ::testing::Test {
 protected:
  // A copy of the store under test inside the scratch directory, or nothing (the
  // test then skips) where no store can be had.
  void SetUp() override {
    const char* given = std::getenv("CORVANE_KV_STORE");
    if (given != nullptr && *given != '\0') {
      fs::copy(given, store_, fs::copy_options::recursive);
      return;
    }
#ifdef _WIN32
    GTEST_SKIP() << "CORVANE_KV_STORE names no store";
#else
    testing::LevelDbStore store(store_);
    for (int i = 0; i < 200; ++i) {
      store.put("exchange:" + std::to_string(i),
                std::string(2'000, static_cast<char>('a' + i % 26)));
    }
    store.flush();
    store.put("history:late", "a value still in the log");
    store.close();
#endif
  }

  Scratch dir_;
  fs::path store_ = dir_.path() / "corvane-kv-store";
};

TEST_F(StoreFilesTest, ListingReadsAndFingerprintSeeEachFileAsItIs) {
  const Inventory listed = inventory(store_);
  ASSERT_FALSE(listed.files.empty());
  const std::map<std::string, std::string> fingerprint = store_fingerprint(store_);
  EXPECT_EQ(fingerprint.size(), listed.files.size());
  Budget budget;
  for (const auto& [name, signature] : listed.files) {
    const std::string expected = bytes_of(store_ / name);
    EXPECT_EQ(signature.size, expected.size()) << name;
    EXPECT_NE(signature.inode, 0U) << name;
    const std::vector<std::uint8_t> got = read(listed.root, name, listed.files, budget);
    EXPECT_EQ(std::string(got.begin(), got.end()), expected) << name;
    EXPECT_EQ(fingerprint.at(name), recover::digest(expected)) << name;
  }
  EXPECT_EQ(inventory(store_), listed);
}

TEST_F(StoreFilesTest, AFileChangedAfterTheListingIsRefused) {
  const Inventory listed = inventory(store_);
  const auto log = std::find_if(listed.files.begin(), listed.files.end(),
                                [](const auto& file) { return file.first.ends_with(".log"); });
  ASSERT_NE(log, listed.files.end());
  std::ofstream(store_ / log->first, std::ios::binary | std::ios::app) << std::string(10, '\0');
  Budget budget;
  EXPECT_EQ(
      refusal([&] { static_cast<void>(read(listed.root, log->first, listed.files, budget)); }),
      "LevelDB source changed.");
  EXPECT_NE(inventory(store_), listed);
}

TEST_F(StoreFilesTest, AStoreReachedThroughALinkIsRefused) {
  const std::optional<fs::path> link =
      corvane::testing::directory_link(store_, dir_.path() / "link");
  if (!link) GTEST_SKIP() << "no directory link can be had here";
  const std::set<std::string> refusals = {
      "Symlinks are not allowed in recovery paths.",
      "Windows reparse points are not allowed in recovery paths."};
  EXPECT_TRUE(refusals.contains(refusal([&] { static_cast<void>(inventory(*link)); })));
  EXPECT_TRUE(refusals.contains(refusal([&] { static_cast<void>(store_fingerprint(*link)); })));
}

}  // namespace
}  // namespace corvane::kv_readonly
