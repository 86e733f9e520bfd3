/*
 * Tests the directory inventory that precedes any reading of a LevelDB store. It covers which file
 * names are accepted and how numbered ones split into number and suffix. It covers the stat
 * signature that file_info takes of each file and the metadata checks in checked_signature. It
 * also covers the limits on file size, file count, total bytes and entries. inventory lists the
 * root once into a map of name to signature, plus the root's own signature, so comparing two
 * inventories shows added, removed or grown files. Budget carries the byte and entry limits into
 * later decoding and can absorb another budget.
 */
#include "kv_readonly/inventory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "kv_readonly/file_signature.h"
#include "log_builder.h"
#include "support/temp_dir.h"

namespace corvane::kv_readonly {
namespace {

namespace fs = std::filesystem;
using test::refusal;
using testing::TempDir;
using testing::write_file;

constexpr const char* SYMLINK = "Symlinks are not allowed in recovery paths.";
constexpr const char* NOT_REGULAR_FILE = "Required regular file is missing.";

// Makes `path` a sparse file of `size` bytes.
void sized_file(const fs::path& path, std::uintmax_t size) {
  // Resizing an empty file extends it without writing data, so a file of MAX_FILE bytes costs
  // little disk.
  write_file(path, "");
  fs::resize_file(path, size);
}

void append_to(const fs::path& path, std::string_view more) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << more;
}

TEST(Names, AcceptsExactlyTheStoreNames) {
  const std::string twenty(20, '9');
  // Numbers of one to twenty ASCII digits are accepted, with or without leading zeros. Every fixed
  // name matches only in its exact case.
  for (const std::string& name :
       {std::string("CURRENT"), std::string("LOCK"), std::string("LOG"), std::string("LOG.old"),
        std::string("MANIFEST-000002"), std::string("MANIFEST-1"), "MANIFEST-" + twenty,
        std::string("000003.log"), std::string("5.ldb"), std::string("12.sst"),
        std::string("000007.dbtmp"), twenty + ".log", std::string("0.log")}) {
    EXPECT_TRUE(accepted_name(name)) << name;
  }
  for (const std::string& name :
       {std::string("MANIFEST-"), "MANIFEST-" + twenty + "9", twenty + "9.log",
        std::string("notes.txt"), std::string("current"), std::string("LOG.OLD"),
        std::string(".log"), std::string("12.LOG"), std::string("12.log.bak"),
        std::string("MANIFEST-12a"), std::string("\xEF\xBC\x91.log"), std::string("LOCK "),
        std::string(""), std::string("-1.log"), std::string("+1.log"), std::string("1 .log"),
        std::string("MANIFEST-000002.log"), std::string("LOG.old.1"), std::string("x.dbtmp")}) {
    EXPECT_FALSE(accepted_name(name)) << name;
  }
}

TEST(Names, NumberedNamesGiveTheirNumber) {
  const auto parts = numbered("000012.ldb");
  ASSERT_TRUE(parts);
  // number drops leading zeros, so 000012 and 12 name the same file.
  EXPECT_EQ(parts->number, "12");
  EXPECT_EQ(parts->value, 12u);
  EXPECT_EQ(parts->suffix, ".ldb");
  // An all-zero number keeps one digit.
  EXPECT_EQ(numbered("0000.sst")->number, "0");
  EXPECT_EQ(numbered("0.log")->value, 0u);
  EXPECT_EQ(numbered("18446744073709551615.log")->value, UINT64_MAX);
  // One past UINT64_MAX still parses as a name, but value is empty because the number does not fit
  // in 64 bits.
  const auto beyond = numbered("18446744073709551616.log");
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->number, "18446744073709551616");
  EXPECT_FALSE(beyond->value);
  EXPECT_EQ(numbered("7.log")->number, numbered("0007.log")->number);
  // Only .log, .ldb and .sst names count as numbered. .dbtmp names, manifest names and any wrong
  // case do not.
  for (const char* name : {"7.dbtmp", "MANIFEST-7", "CURRENT", "7.LOG", "", ".log"}) {
    EXPECT_FALSE(numbered(name)) << name;
  }
}

TEST(FileInfo, SignatureOfARegularFile) {
  const TempDir dir;
  write_file(dir / "000003.log", "hello");
  const FileSignature signature = file_info(dir / "000003.log");
  // The expected values come straight from stat on the same path.
  struct stat status {};
  ASSERT_EQ(::stat((dir / "000003.log").c_str(), &status), 0);
  EXPECT_EQ(signature.size, 5u);
  EXPECT_EQ(signature.inode, status.st_ino);
  EXPECT_EQ(signature.device, status.st_dev);
  EXPECT_EQ(signature.mode, status.st_mode);
  EXPECT_EQ(signature.links, 1u);
  // Times are compared as nanoseconds: seconds times 10^9 plus the nanosecond part.
  EXPECT_EQ(signature.modified_ns,
            status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec);
  EXPECT_EQ(signature.changed_ns, status.st_ctim.tv_sec * 1'000'000'000LL + status.st_ctim.tv_nsec);
  EXPECT_EQ(signature.attributes, 0u);
  // Two reads of an unchanged file give equal signatures.
  EXPECT_EQ(file_info(dir / "000003.log"), signature);
  // A second hard link changes the link count.
  fs::create_hard_link(dir / "000003.log", dir / "other");
  // The link count is part of the signature, so equality fails once the count changes.
  EXPECT_NE(file_info(dir / "000003.log"), signature);
}

TEST(FileInfo, RefusesWhatIsNotAPlainFile) {
  const TempDir dir;
  // A directory with an accepted name is refused as not a regular file.
  fs::create_directory(dir / "000005.log");
  EXPECT_EQ(refusal([&] { (void)file_info(dir / "000005.log"); }), NOT_REGULAR_FILE);
  write_file(dir / "target", "x");
  // The symbolic link is refused with its own sentence, not followed to its regular target.
  fs::create_symlink(dir / "target", dir / "CURRENT");
  EXPECT_EQ(refusal([&] { (void)file_info(dir / "CURRENT"); }), SYMLINK);
  // A FIFO is neither regular nor a link, so it gets the not-regular sentence.
  ASSERT_EQ(::mkfifo((dir / "LOG").c_str(), 0600), 0);
  EXPECT_EQ(refusal([&] { (void)file_info(dir / "LOG"); }), NOT_REGULAR_FILE);
}

TEST(FileInfo, MetadataChecks) {
  recover::FileStatus status;
  status.kind = recover::FileKind::Regular;
  status.mode = S_IFREG | 0644;
  status.size = 10;
  EXPECT_EQ(checked_signature(status).size, 10u);
  for (const recover::FileKind kind :
       {recover::FileKind::Directory, recover::FileKind::Link, recover::FileKind::Other}) {
    status.kind = kind;
    EXPECT_EQ(refusal([&] { (void)checked_signature(status); }), "Unsafe LevelDB file type.");
  }
  // A Windows reparse point is refused even where the handle reports a plain file.
  status.kind = recover::FileKind::Regular;
  status.attributes = recover::REPARSE_POINT_ATTRIBUTE;
  EXPECT_EQ(refusal([&] { (void)checked_signature(status); }), "Unsafe LevelDB file type.");
  status.attributes = 0;
  status.size = MAX_FILE;
  // MAX_FILE itself is allowed; one byte more is refused.
  EXPECT_EQ(checked_signature(status).size, MAX_FILE);
  status.size = MAX_FILE + 1;
  EXPECT_EQ(refusal([&] { (void)checked_signature(status); }), "LevelDB file limit exceeded.");
}

TEST(FileInfo, RefusesSpecialModeBits) {
  const TempDir dir;
  write_file(dir / "000003.log", "x");
  // Each of set-user-ID, set-group-ID and sticky is refused on its own.
  for (const fs::perms bit : {fs::perms::set_uid, fs::perms::set_gid, fs::perms::sticky_bit}) {
    fs::permissions(dir / "000003.log", fs::perms::owner_read | fs::perms::owner_write | bit);
    EXPECT_EQ(refusal([&] { (void)file_info(dir / "000003.log"); }),
              "Unsupported LevelDB file mode.");
  }
  // Other permission bits are not examined.
  fs::permissions(dir / "000003.log", fs::perms::all);
  EXPECT_NO_THROW((void)file_info(dir / "000003.log"));
  fs::permissions(dir / "000003.log", fs::perms::none);
  EXPECT_NO_THROW((void)file_info(dir / "000003.log"));
}

TEST(FileInfo, LimitsTheFileSize) {
  const TempDir dir;
  // Sparse files let the limit be tested at its exact value without writing that many bytes.
  sized_file(dir / "000003.ldb", MAX_FILE);
  EXPECT_EQ(file_info(dir / "000003.ldb").size, MAX_FILE);
  sized_file(dir / "000004.ldb", MAX_FILE + 1);
  EXPECT_EQ(refusal([&] { (void)file_info(dir / "000004.ldb"); }), "LevelDB file limit exceeded.");
}

TEST(Inventory, EmptyDirectory) {
  const TempDir dir;
  const Inventory listed = inventory(dir.path());
  EXPECT_TRUE(listed.files.empty());
  EXPECT_EQ(listed.root, dir.path());
  // The root's own signature is recorded even when the root holds no files.
  EXPECT_TRUE(S_ISDIR(listed.directory.mode));
}

TEST(Inventory, ListsEveryAcceptedFile) {
  const TempDir dir;
  for (const char* name : {"CURRENT", "LOCK", "LOG", "LOG.old", "MANIFEST-000002", "000003.log",
                           "000004.ldb", "000005.sst", "000006.dbtmp"}) {
    write_file(dir / name, name);
  }
  // sub does not exist, yet the root comes out as the directory itself, so the .. is collapsed
  // without resolving sub.
  const Inventory listed = inventory(dir / "sub/..");
  EXPECT_EQ(listed.root, dir.path());
  EXPECT_EQ(listed.files.size(), 9u);
  EXPECT_EQ(listed.files.at("LOG.old"), file_info(dir / "LOG.old"));
  // Each file holds its own name, so 000003.log is 10 bytes.
  EXPECT_EQ(listed.files.at("000003.log").size, 10u);
  // Listing the same directory again gives an equal inventory.
  EXPECT_EQ(inventory(dir.path()), listed);
}

TEST(Inventory, RefusesARootThatIsNoDirectory) {
  const TempDir dir;
  write_file(dir / "file", "x");
  EXPECT_EQ(refusal([&] { (void)inventory(dir / "file"); }), "Expected a LevelDB directory.");
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  EXPECT_EQ(refusal([&] { (void)inventory(dir / "link"); }), SYMLINK);
  // A missing root throws std::system_error rather than a recovery refusal.
  EXPECT_THROW((void)inventory(dir / "missing"), std::system_error);
}

TEST(Inventory, RefusesUnacceptedEntries) {
  // A trailing '/' makes a directory and a trailing '@' makes a symbolic link to 000003.log. The
  // marker is stripped from the name.
  const std::vector<std::pair<std::string, const char*>> cases = {
      {"notes.txt", "Unsupported LevelDB directory entry."},
      {"MANIFEST-", "Unsupported LevelDB directory entry."},
      {std::string(21, '1') + ".log", "Unsupported LevelDB directory entry."},
      {"000005.log/", NOT_REGULAR_FILE},  // a directory with an accepted name
      {"CURRENT@", SYMLINK},              // a symbolic link named CURRENT
  };
  for (const auto& [entry, message] : cases) {
    // Each case gets a fresh directory holding one accepted log, so only the case's own entry can
    // cause the refusal.
    const TempDir dir;
    write_file(dir / "000003.log", "");
    if (entry.ends_with('/')) {
      fs::create_directory(dir / entry.substr(0, entry.size() - 1));
    } else if (entry.ends_with('@')) {
      fs::create_symlink("000003.log", dir / entry.substr(0, entry.size() - 1));
    } else {
      write_file(dir / entry, "");
    }
    EXPECT_EQ(refusal([&] { (void)inventory(dir.path()); }), message) << entry;
  }
}

TEST(Inventory, LimitsTheNumberOfEntries) {
  const TempDir dir;
  // Numbers 1 to MAX_FILES fill the count exactly.
  for (std::size_t i = 1; i <= MAX_FILES; ++i) write_file(dir / (std::to_string(i) + ".log"), "");
  EXPECT_EQ(inventory(dir.path()).files.size(), MAX_FILES);
  // One more accepted name takes the count past MAX_FILES.
  write_file(dir / "CURRENT", "");
  EXPECT_EQ(refusal([&] { (void)inventory(dir.path()); }), "LevelDB file count limit exceeded.");
}

TEST(Inventory, LimitsTheTotalSizeBeforeReading) {
  const TempDir dir;
  sized_file(dir / "000001.ldb", MAX_FILE);
  sized_file(dir / "000002.ldb", MAX_FILE);
  EXPECT_EQ(inventory(dir.path()).files.size(), 2u);  // exactly MAX_TOTAL
  write_file(dir / "CURRENT", "x");
  // One more byte takes the total past MAX_TOTAL, and it is refused from the sizes alone.
  EXPECT_EQ(refusal([&] { (void)inventory(dir.path()); }), "LevelDB byte limit exceeded.");
}

TEST(Inventory, ChangesShowInTheDirectoryOrTheFiles) {
  const TempDir dir;
  write_file(dir / "000003.log", "abc");
  const Inventory before = inventory(dir.path());
  write_file(dir / "CURRENT", "x");
  const Inventory added = inventory(dir.path());
  EXPECT_NE(added.directory, before.directory);
  fs::remove(dir / "CURRENT");
  // The added file is removed first, so only the append to 000003.log can tell the file maps
  // apart.
  append_to(dir / "000003.log", "d");
  const Inventory appended = inventory(dir.path());
  EXPECT_NE(appended.files, before.files);
}

TEST(Budget, CountsBytesAndEntriesUpToTheLimits) {
  Budget budget;
  // Reaching MAX_TOTAL exactly is allowed, and adding 0 there is allowed too.
  budget.add(MAX_TOTAL - 1);
  budget.add(1);
  EXPECT_EQ(budget.total(), MAX_TOTAL);
  budget.add(0);
  EXPECT_EQ(refusal([&] { budget.add(1); }), "LevelDB byte limit exceeded.");
  // The refused add(1) still leaves the budget past its limit, so even add(0) is refused
  // afterwards.
  EXPECT_EQ(refusal([&] { budget.add(0); }), "LevelDB byte limit exceeded.");
  Budget huge;
  // A single huge charge is refused rather than wrapping the total.
  EXPECT_EQ(refusal([&] { huge.add(UINT64_MAX); }), "LevelDB byte limit exceeded.");
  Budget entries;
  for (std::size_t i = 0; i < MAX_ENTRIES; ++i) entries.entry();
  EXPECT_EQ(entries.entries(), MAX_ENTRIES);
  EXPECT_EQ(refusal([&] { entries.entry(); }), "LevelDB entry limit exceeded.");
}

TEST(Budget, AbsorbsAnotherBudgetOnlyWhenBothTotalsFit) {
  Budget charged;
  // MAX_TOTAL / 2 * 2 is MAX_TOTAL rounded down to even, so the sum fits whether MAX_TOTAL is odd
  // or even.
  charged.add(MAX_TOTAL / 2);
  charged.entry();
  Budget replay;
  replay.add(MAX_TOTAL / 2);
  ASSERT_TRUE(replay.absorb(charged));
  EXPECT_EQ(replay.total(), MAX_TOTAL / 2 * 2);
  EXPECT_EQ(replay.entries(), 1U);

  // Past either limit: nothing changes, and the replay's own charges still count.
  Budget bytes;
  // This charge makes the combined total exactly one byte past MAX_TOTAL.
  bytes.add(MAX_TOTAL - replay.total() + 1);
  EXPECT_FALSE(replay.absorb(bytes));
  Budget entries;
  // Together with the replay's one entry, this is one entry past MAX_ENTRIES.
  for (std::size_t i = 0; i < MAX_ENTRIES; ++i) entries.entry();
  EXPECT_FALSE(replay.absorb(entries));
  EXPECT_EQ(replay.total(), MAX_TOTAL / 2 * 2);
  EXPECT_EQ(replay.entries(), 1U);
}

}  // namespace
}  // namespace corvane::kv_readonly
