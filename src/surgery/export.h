// A saved conversation written out as Markdown for a person to read and keep: the
// one operation that writes outside the workspace and its backups, and only a new
// file the person named.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "surgery/export_target.h"

namespace corvane::surgery {

struct ExportedFile {
  std::filesystem::path output;
  std::size_t exchanges = 0;
  std::size_t summaries = 0;
  std::size_t bytes = 0;
};

// Exports the conversation `conversation` of the workspace `workspace_storage` to
// the new file `output`. In order: the identifier checked (canonical_uuid); the
// output checked and its folder opened (ExportTarget, whose normalised path is
// returned), before anything else is read; then, where the workspace has a KV
// store, the state value and the conversation's KV records read as a preview reads
// them, the store read only and never locked, and rendered (export_conversation,
// with its refusals), then the store, the state value ("Native state changed
// during export."), the identity and the guard checked again. Where the workspace
// has no KV store: the guard, the workspace inspected, the state value read and
// rendered (export_inline_conversation, which refuses a history kept in a store),
// then the store still absent ("KV store changed."), the state value, the identity
// and the guard checked again. Then the whole text written (ExportTarget::write).
// Nothing is written before the text is whole, and a failed or interrupted write
// leaves no file.
[[nodiscard]] ExportedFile export_to_file(const std::filesystem::path& workspace_storage,
                                          std::string_view conversation,
                                          const std::filesystem::path& output,
                                          const ExportSeams& seams = {});

// As export_to_file, from the backup folder `backup` of a context recovery of
// `conversation` in that workspace, so that a conversation a recovery replaced can
// be read in full. In order: the identifier checked; the output as above, and
// outside the backup folder named too (EXPORT_INSIDE_BACKUP); the guard; the
// workspace inspected; the backup verified as an undo verifies it
// (load_replacement_backup, with its sentences); the backed-up state value and the
// KV copy's records rendered; the KV copy unchanged, the identity again and the
// guard again; then the file written as above. The workspace's current state is
// not read.
[[nodiscard]] ExportedFile export_from_backup(const std::filesystem::path& workspace_storage,
                                              std::string_view conversation,
                                              const std::filesystem::path& backup,
                                              const std::filesystem::path& output,
                                              const ExportSeams& seams = {});

}  // namespace corvane::surgery
