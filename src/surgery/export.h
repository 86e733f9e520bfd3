// A saved conversation written out as Markdown for a person to read and keep: the
// one operation that writes outside the workspace and its backups, and only a new
// file the person named.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace corvane::surgery {

// The refusal of an output path that names an existing entry of any kind.
inline constexpr const char* EXPORT_FILE_EXISTS =
    "The export file already exists; nothing was written.";

// The refusals of an output inside the folders an export reads: a file there
// would change what the next recovery or undo reads.
inline constexpr const char* EXPORT_INSIDE_STORAGE =
    "Choose a file outside the workspace storage folder; nothing was written.";
inline constexpr const char* EXPORT_INSIDE_BACKUP =
    "Choose a file outside the backup folder; nothing was written.";

struct ExportedFile {
  std::filesystem::path output;
  std::size_t exchanges = 0;
  std::size_t summaries = 0;
  std::size_t bytes = 0;
};

// Exports the conversation `conversation` of the workspace `workspace_storage` to
// the new file `output`. In order: the identifier checked (canonical_uuid); the
// output must not exist in any form (EXPORT_FILE_EXISTS), no link may lead to it
// (checked_path, whose normalised path is written and returned) and it must lie
// outside the workspace storage folder (EXPORT_INSIDE_STORAGE); the state value and the
// conversation's KV records read as a preview reads them, the KV store read only
// and never locked, and rendered (export_conversation, with its refusals); the
// store, the state value ("Native state changed during export."), the identity
// and the guard checked again; then the whole text written to `output`, created
// exclusively with mode 0600 ("The export file could not be made private; nothing
// was written."), fsynced, and its folder synced. Nothing is written before the
// text is whole, and a file this call created is removed again when writing it
// fails.
[[nodiscard]] ExportedFile export_to_file(const std::filesystem::path& workspace_storage,
                                          std::string_view conversation,
                                          const std::filesystem::path& output);

// As above, calling `after_render` once the text is whole and before anything read
// is checked again. A seam for tests, which change the workspace there.
[[nodiscard]] ExportedFile export_to_file(const std::filesystem::path& workspace_storage,
                                          std::string_view conversation,
                                          const std::filesystem::path& output,
                                          const std::function<void()>& after_render);

// As export_to_file, from the backup folder `backup` of a context recovery of
// `conversation` in that workspace, so that a conversation a recovery replaced can
// be read in full. In order: the identifier checked; the output as above, and
// outside the backup folder too (EXPORT_INSIDE_BACKUP); the guard; the workspace inspected; the
// backup verified as an undo verifies it (load_replacement_backup, with its sentences); the
// backed-up state value and the KV copy's records rendered; the KV copy unchanged,
// the identity again and the guard again; then the file written as above. The
// workspace's current state is not read.
[[nodiscard]] ExportedFile export_from_backup(const std::filesystem::path& workspace_storage,
                                              std::string_view conversation,
                                              const std::filesystem::path& backup,
                                              const std::filesystem::path& output);

}  // namespace corvane::surgery
