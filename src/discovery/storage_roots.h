// Storage roots and the listing of the workspace storage directories under one.
//
// VS Code keeps one workspace storage directory per editor workspace under
// User/workspaceStorage of its data root. The directory's name is a generated
// 32-hexadecimal-digit id; inside it, workspace.json names the project folder
// ("folder") or multi-root workspace file ("workspace") it belongs to, and
// state.vscdb holds the saved state. Discovery reads the root's listing and each
// listed directory's workspace.json, nothing else: the location that
// workspace.json names is text to show, never a path to follow.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::discovery {

// The largest workspace.json read; the editor writes a few hundred bytes.
inline constexpr std::size_t MAX_WORKSPACE_METADATA_BYTES = 65536;
// The most entries a storage root's listing may hold. A data root of a person's
// editor holds a few hundred; a listing beyond this is not read.
inline constexpr std::size_t MAX_ROOT_ENTRIES = std::size_t{1} << 20;

inline constexpr const char* ROOT_MISSING = "Workspace storage root is missing.";
inline constexpr const char* ROOT_TOO_LARGE = "Workspace storage root has too many entries.";
inline constexpr const char* METADATA_OVERSIZED = "Oversized workspace metadata.";
inline constexpr const char* METADATA_INVALID = "Invalid workspace metadata.";
inline constexpr const char* METADATA_AMBIGUOUS = "Ambiguous workspace metadata.";

// One discovered workspace storage directory.
struct Workspace {
  std::filesystem::path storage;  // absolute, as recover::checked_path() returns it
  std::string kind;               // "folder" or "workspace": the member that names it
  std::string location;           // display_location() of that member's value

  friend bool operator==(const Workspace&, const Workspace&) = default;
};

// HEX_ID: true when the whole of `name` is 32 ASCII hexadecimal digits of either
// case.
[[nodiscard]] bool is_hex_id(std::string_view name);

// user_data_root/User/workspaceStorage, where `user_data_root` is a VS Code data
// root (the folder holding User, as --user-data-dir names it). Pure path arithmetic.
[[nodiscard]] std::filesystem::path custom_storage(const std::filesystem::path& user_data_root);

// What workspace.json of a workspace storage directory says.
struct WorkspaceLocation {
  std::string kind;
  std::string location;

  friend bool operator==(const WorkspaceLocation&, const WorkspaceLocation&) = default;
};

// Reads and checks workspace.json in `directory`, in this order: checked_path()
// and regular() of the file; at most MAX_WORKSPACE_METADATA_BYTES
// (METADATA_OVERSIZED); strict JSON (load_json's sentences); an object
// (METADATA_INVALID) with exactly one of "folder" and "workspace"
// (METADATA_AMBIGUOUS); display_location() of that member's value.
// File-system failures are std::system_error; display_location() may also throw
// recover::MalformedData.
[[nodiscard]] WorkspaceLocation read_workspace_location(const std::filesystem::path& directory);

// The workspaces under `storage_root` (relative text is taken against the current
// directory), in ascending code-point order of directory name.
//
// Runs the process guard first; its refusal ends the call before anything is read.
// Refuses a root whose path holds a symbolic link (checked_path's sentence) and a
// root that is not a directory or cannot be examined (ROOT_MISSING). A root whose
// entries cannot be listed fails with that std::system_error; one with more than
// MAX_ROOT_ENTRIES entries refuses with ROOT_TOO_LARGE.
//
// Entries whose names are not HEX_ID are passed over. Every other entry is kept
// only when its checked path holds no link, it is a directory, and
// read_workspace_location() accepts it; an entry that fails is left out without a
// trace, whatever the failure (refusal, operating-system error, malformed data).
[[nodiscard]] std::vector<Workspace> discover(const std::filesystem::path& storage_root);

}  // namespace corvane::discovery
