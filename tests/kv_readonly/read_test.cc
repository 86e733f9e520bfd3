/*
 * Tests read and read_digest, which return or hash a file only if it still matches the Inventory
 * that listed it. The ReadTest fixture lists its temporary directory, and each test then changes
 * files or the budget before reading. Results are checked against the written content, the charges
 * on the Budget, and the exact refusal sentence or permission outcome.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kv_readonly/inventory.h"
#include "log_builder.h"
#include "recover/base/digest.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace corvane::kv_readonly {
namespace {

namespace fs = std::filesystem;
using test::refusal;
using testing::TempDir;
using testing::write_file;

constexpr const char* NOT_REGULAR_FILE = "Required regular file is missing.";

// Appends in binary mode, so the file grows by exactly the given bytes.
void append_to(const fs::path& path, std::string_view more) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << more;
}

class ReadTest : public ::testing::Test {
 protected:
  // Lists the fixture's directory as it is now; tests change files after this call to check that
  // reads notice.
  Inventory list() { return inventory(dir_.path()); }
  std::vector<std::uint8_t> read_now(const Inventory& listed, std::string_view name) {
    Budget budget;
    // Reads with a fresh budget, for tests that do not inspect the charges.
    return read(listed.root, name, listed.files, budget);
  }
  TempDir dir_;
};

TEST_F(ReadTest, ReadsTheWholeContentAndChargesIt) {
  std::string big(2 * (1 << 20) + 12345, '\0');
  // A pattern with period 251 over more than 2 MiB, so misplaced or repeated chunks would not
  // compare equal.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  write_file(dir_ / "000003.log", big);
  write_file(dir_ / "LOCK", "");
  const Inventory listed = list();
  Budget budget;
  EXPECT_EQ(read(listed.root, "000003.log", listed.files, budget), test::bytes(big));
  // Reading charges exactly the file's size. The empty LOCK adds nothing, and the digest reads
  // charge the size again, giving twice the size in total.
  EXPECT_EQ(budget.total(), big.size());
  EXPECT_TRUE(read(listed.root, "LOCK", listed.files, budget).empty());
  EXPECT_EQ(read_digest(listed.root, "000003.log", listed.files, budget), recover::digest(big));
  EXPECT_EQ(read_digest(listed.root, "LOCK", listed.files, budget), recover::digest(""));
  EXPECT_EQ(budget.total(), 2 * big.size());
}

TEST_F(ReadTest, RefusesAnUnlistedName) {
  write_file(dir_ / "CURRENT", "x");
  const Inventory listed = list();
  // Written after the listing, so read refuses it as missing even though it now exists.
  write_file(dir_ / "000003.log", "x");
  EXPECT_EQ(refusal([&] { (void)read_now(listed, "000003.log"); }),
            "Required LevelDB file is missing.");
  Budget budget;
  // "LOG" is neither listed nor on disk.
  EXPECT_EQ(refusal([&] { (void)read_digest(listed.root, "LOG", listed.files, budget); }),
            "Required LevelDB file is missing.");
}

TEST_F(ReadTest, RefusesAFileChangedSinceTheListing) {
  write_file(dir_ / "000003.log", "abc");
  write_file(dir_ / "000004.log", "abc");
  write_file(dir_ / "000005.log", "abc");
  write_file(dir_ / "000006.log", "abc");
  const Inventory listed = list();
  // A size change since the listing is detected.
  append_to(dir_ / "000003.log", "d");
  EXPECT_EQ(refusal([&] { (void)read_now(listed, "000003.log"); }), "LevelDB source changed.");
  // Same size, other file.
  write_file(dir_ / "replacement", "xyz");
  // A rename puts a different file under the name, with the same size as before.
  fs::rename(dir_ / "replacement", dir_ / "000004.log");
  EXPECT_EQ(refusal([&] { (void)read_now(listed, "000004.log"); }), "LevelDB source changed.");
  // Same content, new time.
  const fs::file_time_type when = fs::last_write_time(dir_ / "000005.log");
  // Only the modification time moves back five seconds; size and content are unchanged.
  fs::last_write_time(dir_ / "000005.log", when - std::chrono::seconds(5));
  EXPECT_EQ(refusal([&] { (void)read_now(listed, "000005.log"); }), "LevelDB source changed.");
  // Gone.
  fs::remove(dir_ / "000006.log");
  // A removed file is no longer a regular file, which gives a different sentence than a changed
  // one.
  EXPECT_EQ(refusal([&] { (void)read_now(listed, "000006.log"); }), NOT_REGULAR_FILE);
}

TEST_F(ReadTest, ChargesEachChunkBeforeReadingTheNext) {
  write_file(dir_ / "000003.log", std::string(3 << 20, 'x'));
  const Inventory listed = list();
  Budget budget;
  // Leaves 2 MiB of budget for a 3 MiB file, so the read fails partway through.
  budget.add(MAX_TOTAL - (2 << 20));
  EXPECT_EQ(refusal([&] { (void)read(listed.root, "000003.log", listed.files, budget); }),
            "LevelDB byte limit exceeded.");
}

TEST_F(ReadTest, PropagatesADeniedRead) {
  write_file(dir_ / "000003.log", "secret");
  // The directory stays readable and searchable by everyone, so only the file's own owner-read
  // permission stops another user.
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec |
                                   fs::perms::group_read | fs::perms::others_exec |
                                   fs::perms::others_read);
  fs::permissions(dir_ / "000003.log", fs::perms::owner_read);
  const Inventory listed = list();
  // The listing was made as the owner. Reading it as nobody must surface the permission failure as
  // a denial, not as a refusal sentence.
  EXPECT_EQ(testing::outcome_as_nobody([&] { (void)read_now(listed, "000003.log"); }),
            testing::Outcome::Denied);
  EXPECT_EQ(testing::outcome_as_nobody([&] {
              Budget budget;
              (void)read_digest(listed.root, "000003.log", listed.files, budget);
            }),
            testing::Outcome::Denied);
  // The owner still reads the file through the same listing.
  EXPECT_EQ(read_now(listed, "000003.log"), test::bytes("secret"));
}

}  // namespace
}  // namespace corvane::kv_readonly
