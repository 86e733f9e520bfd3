/*
 * Text helpers for the browse view. They parse a typed size threshold, suggest a backup folder
 * next to the storage root, and build the counted English labels for progress, the assessment
 * summary, the empty result and the scan details.
 */
#include "app/browse_model.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "app/display_text.h"
#include "app/projections.h"
#include "discovery/assessment.h"
#include "recover/base/errors.h"
#include "recover/base/path_text.h"

namespace corvane::app {

std::optional<std::int64_t> read_threshold(std::string_view text) {
  std::string_view digits = trim_white_space(text);
  bool negative = false;
  // At most one leading sign is taken; a second sign then fails the digit test below.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // Only digits from here: from_chars would take a second sign.
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::int64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // Trailing characters reject the text, as in "12a" or "1.5".
  if (end != digits.data() + digits.size()) return std::nullopt;
  // A positive overflow such as "99999999999999999999" is clamped to INT64_MAX and left to
  // validate_threshold. A negative overflow, including "-9223372036854775808", is rejected.
  if (error == std::errc::result_out_of_range) {
    if (negative) return std::nullopt;
    magnitude = std::numeric_limits<std::int64_t>::max();
  } else if (error != std::errc()) {
    return std::nullopt;
  }
  // Negation cannot overflow here, because the magnitude is at most INT64_MAX.
  const std::int64_t threshold = negative ? -magnitude : magnitude;
  try {
    // The range rule belongs to discovery, and its refusal is reported as no threshold.
    discovery::validate_threshold(threshold);
  } catch (const recover::RecoveryError&) {
    return std::nullopt;
  }
  return threshold;
}

std::filesystem::path suggested_backup_folder(const std::filesystem::path& storage_root) {
  std::filesystem::path root = storage_root;
  while (!root.has_filename() && root.has_relative_path()) root = root.parent_path();
  std::filesystem::path name = root.filename();
  name += RECOVERY_SUFFIX;
  // The suggestion is a sibling folder: for "/data/storage" it is "/data/" joined with "storage"
  // plus RECOVERY_SUFFIX.
  return root.parent_path() / name;
}

std::string counted(std::size_t count, std::string_view noun) {
  std::string text = std::to_string(count) + " " + std::string(noun);
  // Only a plain "s" is added, so 1 gives "1 workspace" and 0 gives "0 workspaces"; nouns with
  // other plurals would come out wrong.
  if (count != 1) text += "s";
  return text;
}

// Gives, for example, "3 of 10 workspaces" for position 3 of 10.
std::string progress_text(std::size_t position, std::size_t total) {
  return std::to_string(position) + " of " + counted(total, "workspace");
}

// Gives, for example, "2 recovery candidates · 5 other workspaces shown" for (2, 5, true).
std::string assessment_summary(std::size_t large, std::size_t others, bool shown) {
  return counted(large, "recovery candidate") + " · " + counted(others, "other workspace") +
         (shown ? " shown" : " hidden");
}

std::string no_candidates_message() {
  return std::string(NO_CANDIDATES) + "\n" + std::string(NO_CANDIDATES_DETAIL);
}

std::string scan_details(const std::filesystem::path& workspace, std::size_t candidates,
                         PathShown shown) {
  // The path is formatted by the caller's `shown`, and only the count of UUIDs appears, never
  // titles or history bodies.
  return "Workspace storage: " + shown(workspace) + "\n" + counted(candidates, "canonical UUID") +
         ". No conversation titles or history bodies are displayed.";
}

}  // namespace corvane::app
