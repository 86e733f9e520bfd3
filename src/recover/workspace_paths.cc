#include "recover/workspace_paths.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "recover/base/hex.h"
#include "recover/base/path_text.h"
#include "recover/platform/file_status.h"
#include "recover/platform/path_checks.h"

namespace corvane::recover {

namespace {

namespace fs = std::filesystem;

constexpr const char* NOT_REGULAR = "Expected a regular file.";
constexpr const char* INVALID_HEADER = "Invalid SQLite header.";
constexpr const char* WAL_MODE = "WAL-mode databases are not supported.";
constexpr const char* METADATA_TOO_LARGE = "Workspace metadata file is too large.";
constexpr const char* DIRECTORY_MISSING = "Workspace storage directory is missing.";
constexpr const char* NOT_STORAGE_ID =
    "Expected the generated 32-hex workspace storage id directory.";
constexpr const char* NOT_OUTSIDE =
    "Backup path must be outside the active workspace storage directory.";

// The database header: 16 bytes of magic text including its terminating zero, and
// the file format write and read versions at offsets 18 and 19 (1 means rollback
// journal, 2 means WAL).
constexpr std::string_view SQLITE_MAGIC{"SQLite format 3\0", 16};
constexpr std::size_t WRITE_VERSION_OFFSET = 18;
constexpr std::size_t READ_VERSION_OFFSET = 19;

constexpr std::size_t STORAGE_ID_DIGITS = 32;

// The whole of workspace.json, refused beyond MAX_WORKSPACE_JSON_BYTES. The size
// is checked before reading and again after, in case the file grew meanwhile.
[[nodiscard]] std::string read_metadata(const fs::path& metadata) {
  const ReadOnlyFile file(metadata);
  const FileStatus status = file.status();
  require(status.kind == FileKind::Regular, NOT_REGULAR);
  require(status.size <= MAX_WORKSPACE_JSON_BYTES, METADATA_TOO_LARGE);
  std::string bytes = file.read_up_to(MAX_WORKSPACE_JSON_BYTES + 1);
  require(bytes.size() <= MAX_WORKSPACE_JSON_BYTES, METADATA_TOO_LARGE);
  return bytes;
}

// The non-empty components of a lexically normal path; a trailing separator
// would otherwise show up as an empty last component.
[[nodiscard]] std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const fs::path& part : path.lexically_normal()) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

}  // namespace

bool is_storage_id(std::string_view name) {
  return name.size() == STORAGE_ID_DIGITS && std::all_of(name.begin(), name.end(), is_hex_digit);
}

bool is_storage_id_name(const fs::path& name) {
  const fs::path::string_type& text = name.native();
  return text.size() == STORAGE_ID_DIGITS &&
         std::all_of(text.begin(), text.end(), [](fs::path::value_type c) {
           const auto code = static_cast<std::make_unsigned_t<fs::path::value_type>>(c);
           return code < 0x80 && is_hex_digit(static_cast<char>(code));
         });
}

bool companion_exists(const fs::path& database, std::string_view suffix) {
  fs::path companion = database;
  companion += fs::path(std::string(suffix));
  return status_no_follow(companion).has_value();
}

void check_sqlite_header(std::string_view header) {
  require(header.size() >= SQLITE_HEADER_SIZE && header.starts_with(SQLITE_MAGIC), INVALID_HEADER);
  require(header[WRITE_VERSION_OFFSET] == 1 && header[READ_VERSION_OFFSET] == 1, WAL_MODE);
}

void no_companions(const fs::path& database) {
  for (const std::string_view suffix : COMPANION_SUFFIXES) {
    if (companion_exists(database, suffix)) throw CompanionFilePresent();
  }
  check_sqlite_header(ReadOnlyFile(database).read_up_to(SQLITE_HEADER_SIZE));
}

WorkspaceIdentity identity(const fs::path& directory) {
  regular(directory / DB_NAME);
  regular(directory / WORKSPACE_NAME);
  no_companions(directory / DB_NAME);
  return identity_members(directory);
}

WorkspaceIdentity identity_members(const fs::path& directory) {
  const fs::path storage = checked_path(directory);
  const std::optional<FileStatus> storage_status = status_no_follow(storage);
  require(has_kind(storage_status, FileKind::Directory), DIRECTORY_MISSING);
  // A status read, not an open: closing a descriptor of the database would drop
  // the locks of a connection that holds it (state_db.h).
  const std::optional<FileStatus> database_status = status_no_follow(storage / DB_NAME);
  require(has_kind(database_status, FileKind::Regular), NOT_REGULAR);

  WorkspaceIdentity result;
  result.workspace_storage = path_text(storage);
  result.workspace_device = storage_status->device;
  result.workspace_inode = storage_status->inode;
  result.database_device = database_status->device;
  result.database_inode = database_status->inode;
  result.workspace_json_sha256 = digest(read_metadata(storage / WORKSPACE_NAME));
  return result;
}

std::pair<fs::path, WorkspaceIdentity> inspect_workspace(const fs::path& raw) {
  fs::path directory = checked_path(raw);
  // checked_path() has refused links on the way, so this is the directory itself.
  require(has_kind(status_no_follow(directory), FileKind::Directory), DIRECTORY_MISSING);
  require(is_storage_id_name(directory.filename()), NOT_STORAGE_ID);
  WorkspaceIdentity workspace = identity(directory);
  return {std::move(directory), std::move(workspace)};
}

bool lies_within(const fs::path& path, const fs::path& directory) {
  const std::vector<fs::path> candidate = components(path);
  const std::vector<fs::path> outer = components(directory);
  return outer.size() <= candidate.size() &&
         std::equal(outer.begin(), outer.end(), candidate.begin(),
                    [](const fs::path& a, const fs::path& b) { return a.native() == b.native(); });
}

void outside(const fs::path& path, const fs::path& workspace_storage) {
  require(!lies_within(path, workspace_storage), NOT_OUTSIDE);
}

}  // namespace corvane::recover
