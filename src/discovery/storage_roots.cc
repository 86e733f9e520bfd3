#include "discovery/storage_roots.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "discovery/file_access.h"
#include "discovery/location.h"
#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/platform/file_status.h"
#include "recover/process_guard.h"
#include "recover/workspace_paths.h"

namespace corvane::discovery {

namespace {

namespace fs = std::filesystem;
using recover::require;

constexpr const char* NOT_DIRECTORY = "Not a directory.";
constexpr const char* NOT_REGULAR = "Expected a regular file.";
constexpr std::string_view FOLDER = "folder";
constexpr std::string_view MULTI_ROOT = "workspace";

// A directory itself, not a link to one.
[[nodiscard]] bool is_unlinked_directory(const fs::path& path) {
  return recover::has_kind(recover::status_no_follow(path), recover::FileKind::Directory);
}

// The whole of `file`, refused beyond MAX_WORKSPACE_METADATA_BYTES. The size is
// checked on the open file before reading and again on what was read, in
// case the file grew meanwhile.
[[nodiscard]] std::string read_metadata(const fs::path& file) {
  const recover::ReadOnlyFile open_file(file);
  const recover::FileStatus status = open_file.status();
  require(status.kind == recover::FileKind::Regular, NOT_REGULAR);
  require(status.size <= MAX_WORKSPACE_METADATA_BYTES, METADATA_OVERSIZED);
  std::string bytes = open_file.read_up_to(MAX_WORKSPACE_METADATA_BYTES + 1);
  require(bytes.size() <= MAX_WORKSPACE_METADATA_BYTES, METADATA_OVERSIZED);
  return bytes;
}

// The checked storage root, which must be a directory.
[[nodiscard]] fs::path checked_root(const fs::path& storage_root) {
  try {
    fs::path root = recover::checked_path(storage_root);
    require(is_unlinked_directory(root), ROOT_MISSING);
    return root;
  } catch (const std::system_error&) {
    // A root that cannot be examined at all counts as no directory.
    throw recover::RecoveryError(ROOT_MISSING);
  }
}

// The workspace of the entry `name` under `root`, or nothing when any check fails.
[[nodiscard]] std::optional<Workspace> listed_workspace(const fs::path& root,
                                                        const std::string& name) {
  try {
    fs::path storage = recover::checked_path(root / name);
    require(is_unlinked_directory(storage), NOT_DIRECTORY);
    WorkspaceLocation location = read_workspace_location(storage);
    return Workspace{std::move(storage), std::move(location.kind), std::move(location.location)};
  } catch (const recover::RecoveryError&) {
  } catch (const recover::MalformedData&) {
  } catch (const std::system_error&) {
  }
  // Entries that fail are never reported: the listing shows what can be used.
  return std::nullopt;
}

}  // namespace

bool is_hex_id(std::string_view name) { return recover::is_storage_id(name); }

fs::path custom_storage(const fs::path& user_data_root) {
  return user_data_root / "User" / "workspaceStorage";
}

WorkspaceLocation read_workspace_location(const fs::path& directory) {
  const fs::path file = recover::checked_path(directory / recover::WORKSPACE_NAME);
  recover::regular(file);
  const std::string bytes = read_metadata(file);
  const recover::Json metadata =
      recover::load_json_bytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  require(metadata.as_object() != nullptr, METADATA_INVALID);
  const recover::Json* folder = metadata.find(FOLDER);
  const recover::Json* multi_root = metadata.find(MULTI_ROOT);
  require((folder == nullptr) != (multi_root == nullptr), METADATA_AMBIGUOUS);
  const recover::Json& value = folder != nullptr ? *folder : *multi_root;
  return WorkspaceLocation{std::string(folder != nullptr ? FOLDER : MULTI_ROOT),
                           display_location(value)};
}

std::vector<Workspace> discover(const fs::path& storage_root) {
  recover::assert_app_closed();
  const fs::path root = checked_root(storage_root);

  std::vector<std::string> names = directory_names(root, MAX_ROOT_ENTRIES, ROOT_TOO_LARGE);
  std::erase_if(names, [](const std::string& name) { return !is_hex_id(name); });
  // HEX_ID names are ASCII, so byte order is code-point order.
  std::sort(names.begin(), names.end());

  std::vector<Workspace> workspaces;
  for (const std::string& name : names) {
    if (std::optional<Workspace> workspace = listed_workspace(root, name)) {
      workspaces.push_back(std::move(*workspace));
    }
  }
  return workspaces;
}

}  // namespace corvane::discovery
