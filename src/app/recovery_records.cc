/*
 * Reads the two variant records back out. result() returns the context record's to_json() or the
 * quarantine tool's JSON as stored, and backup_directory() finds the backup folder in either form.
 */
#include "app/recovery_records.h"

#include "recover/base/path_text.h"

namespace corvane::app {

recover::Json Preview::result() const {
  if (const auto* replacement = std::get_if<surgery::ReplacementPreview>(&plan)) {
    return replacement->to_json();
  }
  return std::get<recover::Json>(plan);
}

recover::Json AppliedRecovery::result() const {
  if (const auto* replacement = std::get_if<surgery::AppliedReplacement>(&applied)) {
    return replacement->to_json();
  }
  return std::get<recover::Json>(applied);
}

std::filesystem::path AppliedRecovery::backup_directory() const {
  if (const auto* replacement = std::get_if<surgery::AppliedReplacement>(&applied)) {
    return recover::text_path(replacement->backup_directory);
  }
  // In the JSON form, a missing or non-text backup_directory member gives an empty path rather
  // than an error.
  const recover::Json* member = std::get<recover::Json>(applied).find("backup_directory");
  const std::string* text = member == nullptr ? nullptr : member->as_text();
  return text == nullptr ? std::filesystem::path() : recover::text_path(*text);
}

}  // namespace corvane::app
