/*
 * Tests the helpers that find VS Code workspace directories: id checking for directory names,
 * building a storage root from a user-data directory, listing a workspaceStorage root with
 * discover, and reading one entry's workspace.json. DiscoverTest creates a root under a TempDir
 * and fills it through entry(). It runs discover inside a FakeListing, so the process guard runs
 * first and a refusal comes back as text, while describe renders one line per workspace found. The
 * expectations separate entries that are silently left out from roots that make discover refuse.
 */
#include "discovery/storage_roots.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "discovery/location.h"
#include "fixtures.h"
#include "recover/base/errors.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace corvane::discovery {
namespace {

namespace fs = std::filesystem;
using test::describe;

// Length is checked as well as the characters, so 31 and 33 digits both fail.
TEST(HexIdTest, ThirtyTwoHexadecimalDigitsOfEitherCase) {
  EXPECT_TRUE(is_hex_id("0123456789abcdef0123456789abcdef"));
  EXPECT_TRUE(is_hex_id("0123456789ABCDEF0123456789ABCDEF"));
  EXPECT_TRUE(is_hex_id("0123456789aBcDeF0123456789AbCdEf"));
  EXPECT_FALSE(is_hex_id("0123456789abcdef0123456789abcde"));
  EXPECT_FALSE(is_hex_id("0123456789abcdef0123456789abcdef0"));
  EXPECT_FALSE(is_hex_id("0123456789abcdef0123456789abcdeg"));
  EXPECT_FALSE(is_hex_id("0123456789abcdef0123456789abcde "));
  EXPECT_FALSE(is_hex_id(""));
  // Full-width digits are not ASCII.
  EXPECT_FALSE(is_hex_id("\uff10123456789abcdef0123456789abcd"));
}

// custom_storage only appends User/workspaceStorage. Relative and nonexistent paths pass through
// without being resolved or checked.
TEST(CustomStorageTest, JoinsUserAndWorkspaceStorage) {
  EXPECT_EQ(custom_storage("/home/me/.config/Code"),
            fs::path("/home/me/.config/Code/User/workspaceStorage"));
  EXPECT_EQ(custom_storage("relative/data"), fs::path("relative/data/User/workspaceStorage"));
  EXPECT_EQ(custom_storage("/does/not/exist"), fs::path("/does/not/exist/User/workspaceStorage"));
}

class DiscoverTest : public ::testing::Test {
 protected:
  DiscoverTest() { fs::create_directory(root_); }

  // A directory `name` under the root with `json` as its workspace.json.
  void entry(const std::string& name, const std::string& json) const {
    fs::create_directory(root_ / name);
    testing::write_file(root_ / name / "workspace.json", json);
  }
  // Returns the described workspaces, or the refusal text if discover or the guard refuses.
  std::string discovered(const fs::path& root) const {
    return listing_.run([&] { return describe(discover(root)); });
  }

  testing::TempDir tmp_;
  fs::path root_ = tmp_ / "workspaceStorage";
  test::FakeListing listing_;
};

// Code-point order puts digits before upper case and upper case before lower case, so the names
// come out as 0…1, A…, F…, a…, b…, f… whatever order they were created in.
TEST_F(DiscoverTest, ReturnsExactlyTheGoodEntriesInCodePointOrder) {
  // Good entries, created out of order, with mixed-case names.
  entry("f0000000000000000000000000000000", R"({"folder":"file:///home/me/f-lower"})");
  entry("A0000000000000000000000000000000", R"({"workspace":"file:///home/me/w.code-workspace"})");
  entry("00000000000000000000000000000001", R"({"folder":"C:\\Users\\me\\digits"})");
  entry("a0000000000000000000000000000000", R"({"folder":"vscode-remote://ssh-remote%2Bbox/x"})");
  entry("F0000000000000000000000000000000", R"({"folder":"file:///home/me/F%20upper"})");
  {
    // Exactly 65536 bytes is read.
    std::string json = R"({"folder":"file:///home/me/largest"})";
    // Padding with spaces keeps the JSON valid, and a file of exactly MAX_WORKSPACE_METADATA_BYTES
    // is still accepted, so the limit is inclusive.
    json.resize(MAX_WORKSPACE_METADATA_BYTES, ' ');
    entry("b0000000000000000000000000000000", json);
  }
  // Names that are not workspace ids, even with good metadata.
  const std::string good = R"({"folder":"file:///home/me/not-listed"})";
  // These names are 31 digits, 33 digits, a non-hex letter and a trailing dash, so none of them
  // counts as a workspace id.
  entry("0000000000000000000000000000000", good);
  entry("000000000000000000000000000000000", good);
  entry("g0000000000000000000000000000000", good);
  entry("c000000000000000000000000000000-", good);
  // Workspace ids whose checks fail.
  testing::write_file(root_ / "c0000000000000000000000000000001", good);
  fs::create_directory_symlink(root_ / "a0000000000000000000000000000000",
                               root_ / "c0000000000000000000000000000002");
  fs::create_directory(root_ / "c0000000000000000000000000000003");
  {
    std::string json = R"({"folder":"file:///home/me/oversized"})";
    json.resize(MAX_WORKSPACE_METADATA_BYTES + 1, ' ');
    entry("c0000000000000000000000000000004", json);
  }
  entry("c0000000000000000000000000000005",
        R"({"folder":"file:///home/me/a","workspace":"file:///home/me/b"})");
  entry("c0000000000000000000000000000006", R"({"name":"file:///home/me/a"})");
  entry("c0000000000000000000000000000007", R"(["file:///home/me/a"])");
  entry("c0000000000000000000000000000008",
        R"({"folder":"file:///home/me/a","folder":"file:///home/me/b"})");
  entry("c0000000000000000000000000000009", R"({"folder":"ftp://server/x"})");
  entry("c000000000000000000000000000000a", R"({"folder":"file:///%FF"})");
  entry("c000000000000000000000000000000b", R"({"folder":"file://[::1/x"})");
  entry("c000000000000000000000000000000c", R"({"folder":null})");
  entry("c000000000000000000000000000000d", "{not json");
  entry("c000000000000000000000000000000e", "");
  fs::create_directory(root_ / "c000000000000000000000000000000f");
  fs::create_symlink(root_ / "a0000000000000000000000000000000" / "workspace.json",
                     root_ / "c000000000000000000000000000000f" / "workspace.json");
  fs::create_directory(root_ / "c0000000000000000000000000000010");
  fs::create_directory(root_ / "c0000000000000000000000000000010" / "workspace.json");
  testing::write_file(root_ / "c0000000000000000000000000000011", "");
  fs::create_symlink(root_ / "nowhere", root_ / "c0000000000000000000000000000012");

  // File URIs are percent-decoded for display ("F%20upper" becomes "F upper"). The remote URI
  // keeps its %2B and the Windows path appears exactly as stored.
  EXPECT_EQ(discovered(root_),
            "00000000000000000000000000000001 folder C:\\Users\\me\\digits\n"
            "A0000000000000000000000000000000 workspace file:///home/me/w.code-workspace\n"
            "F0000000000000000000000000000000 folder file:///home/me/F upper\n"
            "a0000000000000000000000000000000 folder vscode-remote://ssh-remote%2Bbox/x\n"
            "b0000000000000000000000000000000 folder file:///home/me/largest\n"
            "f0000000000000000000000000000000 folder file:///home/me/f-lower\n");
  // One process listing covers the whole discovery, not one per entry.
  EXPECT_EQ(listing_.runs(), 1);
}

TEST_F(DiscoverTest, StoragePathsAreTheCheckedPaths) {
  entry("0123456789abcdef0123456789abcdef", R"({"folder":"file:///p"})");
  const std::string storage = listing_.run([&] {
    // The root is given with . and .. components.
    const std::vector<Workspace> found = discover(root_ / "." / ".." / "workspaceStorage");
    return found.size() == 1 ? found[0].storage.string() : std::string("wrong count");
  });
  // The expected path has no . or .. in it, so each storage path is built from the checked form of
  // the root, not from the text that was passed in.
  EXPECT_EQ(storage, (root_ / "0123456789abcdef0123456789abcdef").string());
}

TEST_F(DiscoverTest, RelativeRootsAreTakenAgainstTheCurrentDirectory) {
  entry("0123456789abcdef0123456789abcdef", R"({"folder":"file:///p"})");
  EXPECT_EQ(listing_.run([&] {
    // chdir runs inside the listing run, before discover, so the relative name resolves against
    // the TempDir.
    if (::chdir(tmp_.path().c_str()) != 0) throw std::runtime_error("chdir");
    return describe(discover("workspaceStorage"));
  }),
            "0123456789abcdef0123456789abcdef folder file:///p\n");
}

TEST_F(DiscoverTest, AnEmptyRootHasNoWorkspaces) { EXPECT_EQ(discovered(root_), ""); }

// A missing root, a regular file and a path below a file all count as ROOT_MISSING. A symlinked
// root, or a path that goes through one, is refused as a symlink even though the link leads to a
// good root.
TEST_F(DiscoverTest, RootRefusals) {
  testing::write_file(tmp_ / "file", "x");
  fs::create_directory_symlink(root_, tmp_ / "link");
  entry("0123456789abcdef0123456789abcdef", R"({"folder":"file:///p"})");
  EXPECT_EQ(discovered(tmp_ / "missing"), std::string("refused: ") + ROOT_MISSING);
  EXPECT_EQ(discovered(tmp_ / "file"), std::string("refused: ") + ROOT_MISSING);
  EXPECT_EQ(discovered(tmp_ / "file" / "below"), std::string("refused: ") + ROOT_MISSING);
  EXPECT_EQ(discovered(tmp_ / "link"), "refused: Symlinks are not allowed in recovery paths.");
  EXPECT_EQ(discovered(tmp_ / "link" / "0123456789abcdef0123456789abcdef"),
            "refused: Symlinks are not allowed in recovery paths.");
}

// With an editor reported, roots that would fail on their own still get the guard's refusal, so
// nothing about them is looked at before the guard.
TEST_F(DiscoverTest, TheGuardRunsBeforeAnythingIsRead) {
  listing_.editor_after(0);
  EXPECT_EQ(discovered(tmp_ / "missing"),
            "refused: VS Code or an Electron process is running; close it manually first.");
  EXPECT_EQ(discovered(tmp_ / "link"),
            "refused: VS Code or an Electron process is running; close it manually first.");
}

// The other user runs discover with the fake listing's search path, set again through setenv
// inside that user's run, so the guard behaves the same there as here.
TEST_F(DiscoverTest, PermissionCases) {
  listing_.open_to_everyone();
  entry("0123456789abcdef0123456789abcdef", R"({"folder":"file:///p"})");
  entry("1123456789abcdef0123456789abcdef", R"({"folder":"file:///q"})");
  ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
  // Mode 0700 on the second entry makes it unreadable to the other user.
  ASSERT_EQ(::chmod((root_ / "1123456789abcdef0123456789abcdef").c_str(), 0700), 0);
  const std::string path = listing_.search_path();
  const auto as_nobody = [&](const fs::path& root, const std::string& expected) {
    return testing::outcome_as_nobody([&] {
      if (::setenv("PATH", path.c_str(), 1) != 0) throw std::runtime_error("setenv");
      if (describe(discover(root)) != expected) throw std::runtime_error("unexpected listing");
    });
  };
  // An entry that cannot be read is left out.
  EXPECT_EQ(as_nobody(root_, "0123456789abcdef0123456789abcdef folder file:///p\n"),
            testing::Outcome::NoError);
  // A root whose entries cannot be listed fails with the operating system's error.
  ASSERT_EQ(::chmod(root_.c_str(), 0311), 0);
  // Mode 0311 leaves the root searchable but not listable by others, and discover fails with the
  // operating system's denial.
  EXPECT_EQ(as_nobody(root_, ""), testing::Outcome::Denied);
  // A root that cannot be examined at all counts as missing.
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  // Mode 0700 on the parent stops the other user from reaching the root at all, which gives the
  // missing-root refusal.
  ASSERT_EQ(::chmod(tmp_.path().c_str(), 0700), 0);
  EXPECT_EQ(as_nobody(root_, ""), testing::Outcome::Refused);
}

// read_workspace_location works on one workspace directory and throws RecoveryError where discover
// would skip the entry.
TEST_F(DiscoverTest, ReadWorkspaceLocationChecks) {
  entry("0123456789abcdef0123456789abcdef", R"({"workspace":"file:///home/me/w.code-workspace"})");
  EXPECT_EQ(read_workspace_location(root_ / "0123456789abcdef0123456789abcdef"),
            (WorkspaceLocation{"workspace", "file:///home/me/w.code-workspace"}));
  fs::create_directory(root_ / "empty");
  EXPECT_THROW(static_cast<void>(read_workspace_location(root_ / "empty")), recover::RecoveryError);
  // UTF-16 with a byte order mark is decoded as load_json does.
  const std::u16string utf16 = u"\ufeff{\"folder\":\"file:///u\"}";
  std::string bytes;
  // Each UTF-16 unit is written little-endian, low byte first, including the byte order mark.
  for (const char16_t unit : utf16) {
    bytes.push_back(static_cast<char>(unit & 0xff));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  entry("1123456789abcdef0123456789abcdef", bytes);
  EXPECT_EQ(read_workspace_location(root_ / "1123456789abcdef0123456789abcdef"),
            (WorkspaceLocation{"folder", "file:///u"}));
}

}  // namespace
}  // namespace corvane::discovery
