/*
 * Tests the path and file checks applied before offline recovery of a workspace storage directory,
 * against real directories, links, fifos and SQLite files under a temporary directory.
 * `checked_path` normalises lexically and refuses links. `regular` and `no_companions` check the
 * database, and `identity` combines these checks with device, inode and content-digest values.
 * `inspect_workspace` also requires a 32-hex directory name, while `outside` and `lies_within`
 * compare paths by component without touching the file system. Permission tests run a check as an
 * unprivileged user to show that access errors propagate instead of being reported as refusals,
 * and a final test requires that no message echoes a path or file content.
 */
#include "recover/workspace_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "recover/backup.h"
#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "support/refusal.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "support/workspace_builder.h"

namespace corvane::recover {
namespace {

namespace fs = std::filesystem;
using testing::outcome_as_nobody;
using testing::refusal;
using testing::refusal_or;
using testing::TempDir;
using enum testing::Outcome;

// Exact refusal texts; each test compares whole messages.
constexpr const char* SYMLINK = "Symlinks are not allowed in recovery paths.";
constexpr const char* MISSING = "Required regular file is missing.";
constexpr const char* COMPANION = "SQLite companion file present; refusing offline recovery.";
constexpr const char* HEADER = "Invalid SQLite header.";
constexpr const char* WAL = "WAL-mode databases are not supported.";
constexpr const char* TOO_LARGE = "Workspace metadata file is too large.";
constexpr const char* NO_DIRECTORY = "Workspace storage directory is missing.";
constexpr const char* NOT_ID = "Expected the generated 32-hex workspace storage id directory.";
constexpr const char* NOT_OUTSIDE =
    "Backup path must be outside the active workspace storage directory.";
// Marks success in `refusal_or` comparisons; its angle brackets keep it from matching any refusal
// text.
constexpr const char* ACCEPTED = "<accepted>";

// The 100-byte header of a valid rollback-journal database.
std::string valid_header() {
  std::string header(100, '\0');
  // The 16-byte magic includes its trailing NUL byte.
  header.replace(0, 16, std::string_view{"SQLite format 3\0", 16});
  // Bytes 16–17 are the big-endian page size, here 0x1000 (4096).
  header[16] = 0x10;
  // Bytes 18 and 19 are the file-format write and read versions. A value of 1 means a rollback
  // journal and 2 means WAL, so 1/1 is the only accepted pair.
  header[18] = 1;
  header[19] = 1;
  return header;
}

// rwxr-xr-x: lets the unprivileged user below look inside.
constexpr fs::perms OPEN_DIRECTORY = fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec;

// Each test gets a fresh temporary directory; the helpers resolve relative names inside it.
class WorkspacePathsTest : public ::testing::Test {
 protected:
  [[nodiscard]] fs::path at(std::string_view relative) const { return tmp_ / relative; }
  [[nodiscard]] fs::path workspace(const testing::WorkspaceOptions& options = {}) const {
    return testing::make_workspace(tmp_.path(), options);
  }
  void touch(std::string_view relative, std::string_view content = "") const {
    testing::write_file(at(relative), content);
  }
  void mkdirs(std::string_view relative) const { fs::create_directories(at(relative)); }
  void link(std::string_view relative, const fs::path& target) const {
    fs::create_symlink(target, at(relative));
  }

  TempDir tmp_;
};

// checked_path

TEST_F(WorkspacePathsTest, CheckedPathNormalisesLexically) {
  // `.`, `..`, doubled and trailing slashes are resolved lexically: `a/./b/../c//d/` becomes
  // `a/c/d` even though none of it exists.
  EXPECT_EQ(checked_path(tmp_.path().string() + "/a/./b/../c//d/"), at("a/c/d"));
  EXPECT_EQ(checked_path(tmp_.path().string() + "/"), tmp_.path());
  EXPECT_EQ(checked_path("/"), fs::path("/"));
  // A relative path is made absolute against the current directory, and `..` is collapsed even
  // below missing components.
  EXPECT_EQ(checked_path("relative-missing/x/.."), fs::current_path() / "relative-missing");
}

TEST_F(WorkspacePathsTest, CheckedPathRefusesALinkInAnyExistingComponent) {
  mkdirs("real/dir");
  touch("real/dir/file");
  mkdirs("a");
  link("top", at("real"));
  link("a/middle", "../real");
  link("file-link", at("real/dir/file"));
  link("dangling", at("nowhere"));
  link("root-link", "/");
  // A link anywhere among the existing components is refused, whatever it points to: a directory,
  // a file, nothing, or `/`. Components past it are never reached, and `real/../top/dir`
  // normalises to `top/dir`, which starts at a link.
  const std::vector<fs::path> refused = {
      at("top"),          at("top/dir/file"),  at("top/dir/missing/deeper"),
      at("a/middle/dir"), at("file-link"),     at("dangling"),
      at("dangling/x/y"), at("root-link/tmp"), at("real/../top/dir"),
  };
  for (const fs::path& path : refused) {
    EXPECT_EQ(refusal([&] { static_cast<void>(checked_path(path)); }), SYMLINK) << path;
  }
}

TEST_F(WorkspacePathsTest, CheckedPathAcceptsMissingTailsAndLinkFreePaths) {
  mkdirs("real/dir");
  touch("real/dir/file");
  link("link", at("real"));
  struct Case {
    fs::path raw;
    fs::path expected;
  };
  // Missing tails are accepted as far as they go, and a trailing slash is dropped. A path
  // continuing below a regular file is also accepted.
  const std::vector<Case> cases = {
      {at("real/dir/file"), at("real/dir/file")},
      {at("real/dir"), at("real/dir")},
      {at("missing/a/b"), at("missing/a/b")},
      {at("real/missing/"), at("real/missing")},
      {at("real/dir/file/below-a-file"), at("real/dir/file/below-a-file")},
      // ".." is collapsed before anything is examined, so the link is never reached.
      {at("link/../real"), at("real")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checked_path(c.raw), c.expected) << c.raw;
  }
}

TEST_F(WorkspacePathsTest, CheckedPathPropagatesADeniedLookup) {
  mkdirs("locked/inner");
  // The temporary directory is opened to others so the unprivileged user can reach `locked`.
  // `locked` itself allows only its owner, so looking up `inner` fails with permission denied.
  fs::permissions(tmp_.path(), OPEN_DIRECTORY);
  fs::permissions(at("locked"), fs::perms::owner_all);
  const fs::path inside = at("locked/inner");
  // A denied lookup surfaces as an access error, not as a missing component or a refusal.
  EXPECT_EQ(outcome_as_nobody([&] { static_cast<void>(checked_path(inside)); }), Denied);
  // The locked directory itself can still be examined.
  EXPECT_EQ(outcome_as_nobody([&] { static_cast<void>(checked_path(at("locked"))); }), NoError);
}

// regular

TEST_F(WorkspacePathsTest, RegularAcceptsOnlyARegularFileThatIsNotALink) {
  touch("file", "x");
  touch("empty");
  mkdirs("dir");
  link("link-to-file", at("file"));
  link("dangling", at("nowhere"));
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    const char* expected;
  };
  // Everything but a regular non-link file, including a link to one and a fifo, gets the
  // missing-file message; an empty file is accepted.
  const std::vector<Case> cases = {
      {"file", ACCEPTED}, {"empty", ACCEPTED},       {"missing", MISSING},
      {"dir", MISSING},   {"link-to-file", MISSING}, {"dangling", MISSING},
      {"fifo", MISSING},  {"file/below", MISSING},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal_or(ACCEPTED, [&] { regular(at(c.name)); }), c.expected) << c.name;
  }
}

// no_companions

TEST_F(WorkspacePathsTest, NoCompanionsRefusesACompanionInAnyForm) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& db)> setup;
    const char* expected;
  };
  const auto suffixed = [](const fs::path& db, const char* suffix) {
    fs::path companion = db;
    companion += suffix;
    return companion;
  };
  // Any entry with the `-wal`, `-shm` or `-journal` suffix refuses, whatever its size or kind. A
  // dangling link counts, so presence is judged on the entry itself, not on what it points to.
  const std::vector<Case> cases = {
      {"none", [](const fs::path&) {}, ACCEPTED},
      {"empty -wal", [&](const fs::path& db) { testing::write_file(suffixed(db, "-wal"), ""); },
       COMPANION},
      {"-shm", [&](const fs::path& db) { testing::write_file(suffixed(db, "-shm"), "x"); },
       COMPANION},
      {"zero-length -journal",
       [&](const fs::path& db) { testing::write_file(suffixed(db, "-journal"), ""); }, COMPANION},
      {"dangling -journal link",
       [&](const fs::path& db) {
         fs::create_symlink(db.parent_path() / "gone", suffixed(db, "-journal"));
       },
       COMPANION},
      {"-journal directory",
       [&](const fs::path& db) { fs::create_directory(suffixed(db, "-journal")); }, COMPANION},
      {"-wal link to the database",
       [&](const fs::path& db) { fs::create_symlink(db, suffixed(db, "-wal")); }, COMPANION},
  };
  for (const Case& c : cases) {
    // Each case gets its own directory so one case's companion file cannot affect the next.
    TempDir dir;
    const fs::path db = dir / "state.vscdb";
    testing::make_state_db(db);
    c.setup(db);
    EXPECT_EQ(refusal_or(ACCEPTED, [&] { no_companions(db); }), c.expected) << c.name;
  }
}

TEST_F(WorkspacePathsTest, NoCompanionsChecksTheHeader) {
  std::string magic_without_zero = valid_header();
  magic_without_zero[15] = ' ';
  std::string lower_case_magic = valid_header();
  lower_case_magic[0] = 's';
  const auto versions = [](char write, char read) {
    std::string header = valid_header();
    header[18] = write;
    header[19] = read;
    return header;
  };
  struct Case {
    const char* name;
    std::string content;
    const char* expected;
  };
  // The magic is compared byte for byte, including case and the final NUL, and fewer than 100
  // bytes is refused. Any version pair other than 1/1, 0/0 included, gets the WAL message, and
  // exactly 100 valid bytes is enough.
  const std::vector<Case> cases = {
      {"empty", "", HEADER},
      {"short", valid_header().substr(0, 99), HEADER},
      {"magic without its zero byte", magic_without_zero, HEADER},
      {"lower-case magic", lower_case_magic, HEADER},
      {"not a database", std::string(4096, 'x'), HEADER},
      {"WAL 2/2", versions(2, 2), WAL},
      {"WAL 1/2", versions(1, 2), WAL},
      {"WAL 2/1", versions(2, 1), WAL},
      {"unknown version 0/0", versions(0, 0), WAL},
      {"exactly a valid header", valid_header(), ACCEPTED},
  };
  for (const Case& c : cases) {
    touch("db", c.content);
    EXPECT_EQ(refusal_or(ACCEPTED, [&] { no_companions(at("db")); }), c.expected) << c.name;
  }
}

TEST_F(WorkspacePathsTest, NoCompanionsRefusesAWalHeaderOfARealDatabaseWithoutWalFile) {
  const fs::path db = at("state.vscdb");
  testing::make_state_db(db);
  // Writes version bytes 2/2 into a database created normally, with no `-wal` file beside it, so
  // only the header check can refuse.
  testing::overwrite_bytes(db, 18, std::string("\x02\x02", 2));
  EXPECT_EQ(refusal([&] { no_companions(db); }), WAL);
}

TEST_F(WorkspacePathsTest, NoCompanionsLooksForCompanionsBeforeTheHeader) {
  // A five-byte file would fail the header check, so the companion message shows the companion
  // check runs first.
  touch("db", "short");
  touch("db-journal");
  EXPECT_EQ(refusal([&] { no_companions(at("db")); }), COMPANION);
}

TEST_F(WorkspacePathsTest, NoCompanionsDoesNotFollowADatabaseLink) {
  testing::make_state_db(at("real.vscdb"));
  link("state.vscdb", at("real.vscdb"));
  // A linked database throws a system error instead of returning a refusal message.
  EXPECT_THROW(no_companions(at("state.vscdb")), std::system_error);
}

// identity

TEST_F(WorkspacePathsTest, IdentityHoldsTheSixMembers) {
  testing::WorkspaceOptions options;
  options.workspace_json = "abc";
  const fs::path dir = workspace(options);
  struct stat dir_status {};
  struct stat db_status {};
  ASSERT_EQ(::stat(dir.c_str(), &dir_status), 0);
  ASSERT_EQ(::stat((dir / DB_NAME).c_str(), &db_status), 0);

  // Storage path as text, the directory's device and inode, the database's device and inode, and
  // the fixed hex digest expected for the workspace.json content set above.
  const WorkspaceIdentity expected{
      dir.string(),
      static_cast<std::uint64_t>(dir_status.st_dev),
      static_cast<std::uint64_t>(dir_status.st_ino),
      static_cast<std::uint64_t>(db_status.st_dev),
      static_cast<std::uint64_t>(db_status.st_ino),
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
  };
  EXPECT_EQ(identity(dir), expected);
  // A path spelt with `/./` and a trailing slash gives the same identity, including the stored
  // path text.
  EXPECT_EQ(identity(dir.string() + "/./"), expected);
}

TEST_F(WorkspacePathsTest, IdentityFollowsReplacementsNotRewrites) {
  const fs::path dir = workspace();
  const WorkspaceIdentity before = identity(dir);

  testing::write_file(dir / WORKSPACE_NAME, testing::DEFAULT_WORKSPACE_JSON);
  // Rewriting the same bytes in place changes nothing, and replacing the file with a copy under a
  // new inode changes nothing either, since only its content counts.
  EXPECT_EQ(identity(dir), before) << "same bytes rewritten";
  testing::replace_with_copy(dir / WORKSPACE_NAME);
  EXPECT_EQ(identity(dir), before) << "workspace.json's own inode is not part of it";

  // One added space changes the digest; writing the original bytes back restores the first
  // identity.
  testing::write_file(dir / WORKSPACE_NAME, std::string(testing::DEFAULT_WORKSPACE_JSON) + " ");
  const WorkspaceIdentity edited = identity(dir);
  EXPECT_NE(edited, before);
  EXPECT_NE(edited.workspace_json_sha256, before.workspace_json_sha256);
  testing::write_file(dir / WORKSPACE_NAME, testing::DEFAULT_WORKSPACE_JSON);
  EXPECT_EQ(identity(dir), before);

  // The database is different: a byte-identical copy under a new inode changes the identity,
  // because the database's inode is recorded.
  testing::replace_with_copy(dir / DB_NAME);
  const WorkspaceIdentity copied = identity(dir);
  EXPECT_NE(copied, before) << "byte-identical database under a new inode";
  EXPECT_NE(copied.database_inode, before.database_inode);
  EXPECT_EQ(copied.workspace_json_sha256, before.workspace_json_sha256);

  const fs::path moved = at("moved");
  // Moving the directory away and copying it back gives a new directory inode under the same path
  // text.
  fs::rename(dir, moved);
  fs::copy(moved, dir);
  const WorkspaceIdentity recreated = identity(dir);
  EXPECT_NE(recreated.workspace_inode, copied.workspace_inode);
  EXPECT_EQ(recreated.workspace_storage, copied.workspace_storage);
}

TEST_F(WorkspacePathsTest, IdentityChecksInOrder) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> setup;
    const char* expected;
  };
  // The database is checked first, and workspace.json must exist before companions are looked for;
  // then come the companion and header checks. The size limit is inclusive: exactly the maximum is
  // accepted and one byte more is refused. An empty workspace.json is accepted.
  const std::vector<Case> cases = {
      {"database missing", [](const fs::path& d) { fs::remove(d / DB_NAME); }, MISSING},
      {"database is a directory",
       [](const fs::path& d) {
         fs::remove(d / DB_NAME);
         fs::create_directory(d / DB_NAME);
       },
       MISSING},
      {"database is a link",
       [](const fs::path& d) {
         fs::rename(d / DB_NAME, d / "real.vscdb");
         fs::create_symlink(d / "real.vscdb", d / DB_NAME);
       },
       MISSING},
      {"metadata missing before a journal",
       [](const fs::path& d) {
         fs::remove(d / WORKSPACE_NAME);
         testing::write_file(d / "state.vscdb-journal", "");
       },
       MISSING},
      {"journal", [](const fs::path& d) { testing::write_file(d / "state.vscdb-journal", ""); },
       COMPANION},
      {"short database", [](const fs::path& d) { testing::write_file(d / DB_NAME, "SQLite"); },
       HEADER},
      {"metadata one byte too large",
       [](const fs::path& d) { fs::resize_file(d / WORKSPACE_NAME, MAX_WORKSPACE_JSON_BYTES + 1); },
       TOO_LARGE},
      {"metadata at the limit",
       [](const fs::path& d) { fs::resize_file(d / WORKSPACE_NAME, MAX_WORKSPACE_JSON_BYTES); },
       ACCEPTED},
      {"empty metadata", [](const fs::path& d) { testing::write_file(d / WORKSPACE_NAME, ""); },
       ACCEPTED},
  };
  for (const Case& c : cases) {
    // A fresh directory per case, since each setup changes the workspace.
    TempDir dir;
    const fs::path storage = testing::make_workspace(dir.path());
    c.setup(storage);
    EXPECT_EQ(refusal_or(ACCEPTED, [&] { static_cast<void>(identity(storage)); }), c.expected)
        << c.name;
  }
}

TEST_F(WorkspacePathsTest, IdentityPropagatesAnUnreadableWorkspaceJson) {
  const fs::path dir = workspace();
  // Directories and the database are readable to others; workspace.json allows only its owner, so
  // the unprivileged user can reach everything but its content.
  fs::permissions(tmp_.path(), OPEN_DIRECTORY);
  fs::permissions(dir, OPEN_DIRECTORY);
  fs::permissions(dir / DB_NAME, fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir / WORKSPACE_NAME, fs::perms::owner_read | fs::perms::owner_write);
  // Failing to read workspace.json for its digest is an access error, not a refusal.
  EXPECT_EQ(outcome_as_nobody([&] { static_cast<void>(identity(dir)); }), Denied);

  fs::permissions(dir / WORKSPACE_NAME, fs::perms::others_read, fs::perm_options::add);
  EXPECT_EQ(outcome_as_nobody([&] { static_cast<void>(identity(dir)); }), NoError);
}

// inspect_workspace

TEST_F(WorkspacePathsTest, InspectWorkspaceAcceptsOnlyA32HexName) {
  struct Case {
    std::string name;
    const char* expected;
  };
  // Hex digits in either case are accepted, but the name must be exactly 32 of them: 31, 33, a
  // `g`, a dash, a space or an `x` all fail.
  const std::vector<Case> cases = {
      {"0123456789abcdef0123456789abcdef", ACCEPTED},
      {"0123456789ABCDEF0123456789ABCDEF", ACCEPTED},
      {"0123456789aBcDeF0123456789AbCdEf", ACCEPTED},
      {"0123456789abcdef0123456789abcde", NOT_ID},
      {"0123456789abcdef0123456789abcdef0", NOT_ID},
      {"0123456789abcdef0123456789abcdeg", NOT_ID},
      {"01234567-9abcdef0123456789abcdef", NOT_ID},
      {"0123456789abcdef 123456789abcdef", NOT_ID},
      {"x123456789abcdef0123456789abcdef", NOT_ID},
      {"workspace", NOT_ID},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testing::WorkspaceOptions options;
    options.id = c.name;
    const fs::path storage = testing::make_workspace(dir.path(), options);
    // `make_workspace` creates a full workspace under the given name, so only the name check can
    // refuse.
    EXPECT_EQ(refusal_or(ACCEPTED, [&] { static_cast<void>(inspect_workspace(storage)); }),
              c.expected)
        << c.name;
  }
}

TEST_F(WorkspacePathsTest, InspectWorkspaceReturnsTheNormalisedPathAndIdentity) {
  const fs::path dir = workspace();
  const auto [path, workspace_identity] = inspect_workspace(
      tmp_.path().string() + "/./" + std::string(testing::DEFAULT_WORKSPACE_ID) + "/");
  EXPECT_EQ(path, dir);
  // The returned identity equals what `identity` gives for the normalised path.
  EXPECT_EQ(workspace_identity, identity(dir));
  EXPECT_EQ(workspace_identity.workspace_storage, dir.string());
}

TEST_F(WorkspacePathsTest, TheIdentityHoldsAPathThatIsNotUtf8AsText) {
  // "Jos" and the Latin-1 byte of é: the identity, and so a manifest's JSON, holds
  // the byte as the lone surrogate U+DCE9.
  const fs::path parent = tmp_ / "Jos\xE9";
  fs::create_directory(parent);
  const fs::path dir = testing::make_workspace(parent);
  const auto [path, workspace_identity] = inspect_workspace(dir);
  EXPECT_EQ(path, dir);
  EXPECT_EQ(workspace_identity.workspace_storage, tmp_.path().string() + "/Jos\xED\xB3\xA9/" +
                                                      std::string(testing::DEFAULT_WORKSPACE_ID));
  EXPECT_NE(dump_json(identity_json(workspace_identity)).find("/Jos\\udce9/"), std::string::npos);
}

TEST_F(WorkspacePathsTest, InspectWorkspaceRefusesWhatIsNotAWorkspaceDirectory) {
  const fs::path dir = workspace();
  touch("fedcba9876543210fedcba9876543210");
  link("abcdefabcdefabcdefabcdefabcdefab", dir);
  struct Case {
    const char* name;
    const char* expected;
  };
  // A missing path, a regular file with a hex name, and a missing non-hex name all report a
  // missing directory, so existence is checked before the name. A link to a real workspace is
  // refused as a link.
  const std::vector<Case> cases = {
      {"00000000000000000000000000000000", NO_DIRECTORY},
      {"fedcba9876543210fedcba9876543210", NO_DIRECTORY},
      {"not-hex-and-missing", NO_DIRECTORY},
      {"abcdefabcdefabcdefabcdefabcdefab", SYMLINK},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal([&] { static_cast<void>(inspect_workspace(at(c.name))); }), c.expected)
        << c.name;
  }
  // `/` exists and is a directory, so only its name fails.
  EXPECT_EQ(refusal([&] { static_cast<void>(inspect_workspace("/")); }), NOT_ID);
}

// outside

TEST(WorkspaceOutsideTest, ComparesComponentsWithoutTouchingTheFileSystem) {
  // The path lies under a nonexistent top directory, so every case can only be decided lexically.
  const fs::path storage = "/nonexistent/User/workspaceStorage/0123456789abcdef0123456789abcdef";
  struct Case {
    fs::path path;
    const char* expected;
  };
  // A backup path equal to storage or below it is refused, also after `..` is collapsed. The
  // parent, other ids and `/` are accepted. `storage` followed by `0` is accepted too, since
  // components are compared whole and not by string prefix.
  const std::vector<Case> cases = {
      {storage, NOT_OUTSIDE},
      {storage.string() + "/", NOT_OUTSIDE},
      {storage / "backups", NOT_OUTSIDE},
      {storage / "a/b/.quarantine-backups", NOT_OUTSIDE},
      {"/nonexistent/User/workspaceStorage/x/../0123456789abcdef0123456789abcdef/y", NOT_OUTSIDE},
      {storage.parent_path(), ACCEPTED},
      {"/nonexistent", ACCEPTED},
      {"/", ACCEPTED},
      {storage.parent_path() / "fedcba9876543210fedcba9876543210", ACCEPTED},
      {storage.string() + "0", ACCEPTED},
      {storage.parent_path() / "0123456789abcdef0123456789abcde", ACCEPTED},
      {"/elsewhere/.quarantine-backups", ACCEPTED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal_or(ACCEPTED, [&] { outside(c.path, storage); }), c.expected) << c.path;
  }
  // A trailing slash on the storage argument does not change the comparison.
  EXPECT_EQ(refusal([&] { outside(storage, storage.string() + "/"); }), NOT_OUTSIDE);
}

// No refusal and no lower-level error names the path or content it failed on.
TEST_F(WorkspacePathsTest, MessagesNeverCarryPathsOrContent) {
  // A distinctive string planted in file names and contents; finding it in any message would mean
  // a path or content was echoed.
  constexpr std::string_view MARKER = "MARKER-q7Zx";
  const std::string marker(MARKER);
  mkdirs(marker + "-real");
  link(marker + "-link", at(marker + "-real"));
  touch(marker + "-db", marker + " not a database " + std::string(200, 'x'));
  touch(marker + "-wal-db");
  touch(marker + "-wal-db-wal", marker);
  testing::make_state_db(at(marker + "-target.vscdb"));
  link(marker + "-linked.vscdb", at(marker + "-target.vscdb"));
  testing::WorkspaceOptions options;
  options.workspace_json = marker;
  const fs::path dir = workspace(options);
  // A regular file named like a workspace id after the marker prefix; inspecting it must fail.
  touch(marker + "0123456789abcdef0123456789abcdef");

  // Each lambda must throw: a link component, a missing file, a bad header, a WAL companion, a
  // linked database, a missing database, a directory that is not a workspace, a file that is not a
  // directory, and a backup inside storage.
  const std::vector<std::function<void()>> failures = {
      [&] { static_cast<void>(checked_path(at(marker + "-link/x"))); },
      [&] { regular(at(marker + "-missing")); },
      [&] { no_companions(at(marker + "-db")); },
      [&] { no_companions(at(marker + "-wal-db")); },
      [&] { no_companions(at(marker + "-linked.vscdb")); },
      [&] { no_companions(at(marker + "-missing")); },
      [&] { static_cast<void>(identity(at(marker + "-real"))); },
      [&] { static_cast<void>(inspect_workspace(at(marker + "-real"))); },
      [&] {
        static_cast<void>(inspect_workspace(at(marker + "0123456789abcdef0123456789abcdef")));
      },
      [&] { outside(dir / marker, dir); },
  };
  for (std::size_t i = 0; i < failures.size(); ++i) {
    try {
      failures[i]();
      // A case that returns without throwing is reported as a failure instead of passing silently.
      ADD_FAILURE() << "case " << i << " did not fail";
    } catch (const std::exception& error) {
      // Catching std::exception covers both refusals and lower-level system errors.
      EXPECT_EQ(std::string(error.what()).find(MARKER), std::string::npos) << "case " << i;
    }
  }
  // The digest of a workspace.json containing the marker does not carry the marker text.
  EXPECT_EQ(identity(dir).workspace_json_sha256.find(MARKER), std::string::npos);
}

TEST(LiesWithin, ComparesWholeComponents) {
  // A path lies within itself, a trailing slash on the container does not matter, and `..` is
  // collapsed first.
  EXPECT_TRUE(lies_within("/u/User/workspaceStorage", "/u/User/workspaceStorage"));
  EXPECT_TRUE(lies_within("/u/User/workspaceStorage/b", "/u/User/workspaceStorage/"));
  EXPECT_TRUE(lies_within("/u/User/x/../workspaceStorage/b", "/u/User/workspaceStorage"));
  // A longer name that merely shares the prefix is outside, and so is an ancestor.
  EXPECT_FALSE(lies_within("/u/User/workspaceStorage-recovery", "/u/User/workspaceStorage"));
  EXPECT_FALSE(lies_within("/u/User", "/u/User/workspaceStorage"));
}

}  // namespace
}  // namespace corvane::recover
