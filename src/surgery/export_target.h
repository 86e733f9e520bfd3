// Where an export is written: a new file the person named, in a folder of their
// own, never inside a workspace storage folder or a backup folder, created whole
// or not at all.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "recover/platform/output_folder.h"

namespace corvane::surgery {

// The refusal of an output path that names an existing entry of any kind.
inline constexpr const char* EXPORT_FILE_EXISTS =
    "The export file already exists; nothing was written.";

// The refusals of an output inside the folders an export, a recovery or an undo
// reads: a file there would change what the next recovery or undo reads.
inline constexpr const char* EXPORT_INSIDE_STORAGE =
    "Choose a file outside the workspace storage folder; nothing was written.";
inline constexpr const char* EXPORT_INSIDE_BACKUP =
    "Choose a file outside the backup folder; nothing was written.";

// The refusal of an output path that names a folder (it ends in a separator, ".",
// or "..").
inline constexpr const char* EXPORT_NOT_A_FILE =
    "Name a file, not a folder, for the export; nothing was written.";

// The refusal of an output folder that is missing, a link, not a folder, or one
// this user may not read, or not create entries in.
inline constexpr const char* EXPORT_FOLDER_UNUSABLE =
    "The export folder must be an existing folder you may read and write; nothing was "
    "written.";

// What tests may do to an export's write.
struct ExportSeams {
  // Called once the text is whole, before anything read is checked again.
  std::function<void()> after_render;
  // Called once the text is durable in the folder and before it is named.
  std::function<void()> before_naming;
  recover::NamingMethod naming = recover::NamingMethod::Unnamed;
};

// The new file an export is written to, with its folder open from the checks on.
class ExportTarget {
 public:
  // Checks `output` before anything of a workspace or a backup is read, in this
  // order: it names a file (EXPORT_NOT_A_FILE); nothing is there in any form
  // (EXPORT_FILE_EXISTS); no link leads to it (checked_path's sentence); it is not
  // inside `workspace_storage` (EXPORT_INSIDE_STORAGE); then for each folder
  // above it, nearest first: one named BACKUP_ROOT_NAME, or one whose name begins
  // with BACKUP_PREFIX and that holds a manifest.json, refuses with
  // EXPORT_INSIDE_BACKUP, and one that holds a state.vscdb with
  // EXPORT_INSIDE_STORAGE. Then opens the folder and requires that this user may
  // create entries in it (EXPORT_FOLDER_UNUSABLE), and checks the name again there
  // (EXPORT_FILE_EXISTS).
  ExportTarget(const std::filesystem::path& output, const std::filesystem::path& workspace_storage);

  // The normalised path of the file.
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  // Writes `text` as the new file, relative to the folder opened by the
  // constructor (OutputFolder::publish, with `seams`): EXPORT_FILE_EXISTS when
  // the name was taken meanwhile. Any failure leaves no file.
  void write(std::string_view text, const ExportSeams& seams) const;

 private:
  std::filesystem::path path_;
  std::optional<recover::OutputFolder> folder_;
};

}  // namespace corvane::surgery
