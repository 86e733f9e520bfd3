/*
 * Lists the store directory and records what it holds, without reading any file content.
 * inventory() takes the root's own status, then for each listed name checks the count limit and
 * accepted_name(), then file_info(), which runs recover::checked_path() and recover::regular(),
 * takes a no-follow status and passes it through checked_signature() to signature_of(). A running
 * byte total is kept as files are added. numbered() splits digit-and-suffix names for later
 * layers. Budget is the per-operation byte and entry counter that the reads charge. Once a budget
 * has refused, it keeps refusing.
 */
#include "kv_readonly/inventory.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "kv_readonly/errors.h"
#include "kv_readonly/file_signature.h"
#include "recover/platform/directory_listing.h"
#include "recover/platform/file_io.h"
#include "recover/platform/file_status.h"
#include "recover/platform/path_checks.h"

namespace corvane::kv_readonly {

namespace {

namespace fs = std::filesystem;

constexpr const char* NOT_A_DIRECTORY = "Expected a LevelDB directory.";
constexpr const char* UNSUPPORTED_ENTRY = "Unsupported LevelDB directory entry.";
constexpr const char* UNSAFE_TYPE = "Unsafe LevelDB file type.";
constexpr const char* UNSUPPORTED_MODE = "Unsupported LevelDB file mode.";
constexpr const char* FILE_LIMIT = "LevelDB file limit exceeded.";

constexpr std::size_t MAX_NUMBER_DIGITS = 20;
// Each of these must match the whole name; "LOG.old" is accepted but "LOG.older" is not.
constexpr std::array<std::string_view, 4> FIXED_NAMES = {"CURRENT", "LOCK", "LOG", "LOG.old"};
constexpr std::string_view MANIFEST_PREFIX = "MANIFEST-";
constexpr std::array<std::string_view, 3> NUMBERED_SUFFIXES = {".log", ".ldb", ".sst"};
constexpr std::string_view TEMPORARY_SUFFIX = ".dbtmp";
// The set-user-id, set-group-id and sticky bits.
constexpr std::uint32_t SPECIAL_MODE_BITS = 07000;

[[nodiscard]] bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True for 1 to 20 ASCII digits and nothing else.
[[nodiscard]] bool is_file_number(std::string_view text) {
  // Twenty digits are allowed because UINT64_MAX itself has twenty. A twenty-digit text can
  // therefore still exceed 64 bits, and numbered() handles that case.
  return !text.empty() && text.size() <= MAX_NUMBER_DIGITS &&
         std::all_of(text.begin(), text.end(), is_digit);
}

// The suffix of `name` among `suffixes` that leaves a file number before it.
template <std::size_t N>
[[nodiscard]] std::optional<std::string_view> number_suffix(
    std::string_view name, const std::array<std::string_view, N>& suffixes) {
  for (const std::string_view suffix : suffixes) {
    // For "000123.ldb" and ".ldb", the text left before the suffix is "000123", which is a file
    // number, so ".ldb" is returned. For "x1.ldb" nothing matches.
    if (name.ends_with(suffix) && is_file_number(name.substr(0, name.size() - suffix.size()))) {
      return suffix;
    }
  }
  return std::nullopt;
}

// The status of `path` itself; a missing entry is a failure like any other.
[[nodiscard]] recover::FileStatus status_of_entry(const fs::path& path) {
  const std::optional<recover::FileStatus> status = recover::status_no_follow(path);
  // A vanished entry becomes an ENOENT operating-system error, not a refusal sentence, and passes
  // out to the boundary.
  if (!status) recover::fail_errno(ENOENT, "lstat");
  return *status;
}

[[nodiscard]] bool is_reparse_point(const recover::FileStatus& status) {
  return (status.attributes & recover::REPARSE_POINT_ATTRIBUTE) != 0;
}

}  // namespace

bool accepted_name(std::string_view name) {
  if (std::find(FIXED_NAMES.begin(), FIXED_NAMES.end(), name) != FIXED_NAMES.end()) return true;
  // A name with this prefix is decided here and does not fall through: "MANIFEST-" alone leaves
  // empty digits and is refused.
  if (name.starts_with(MANIFEST_PREFIX)) {
    return is_file_number(name.substr(MANIFEST_PREFIX.size()));
  }
  // ".dbtmp" names are accepted as entries, but numbered() does not return them, so they are never
  // treated as log or table files.
  if (numbered(name)) return true;
  return name.ends_with(TEMPORARY_SUFFIX) &&
         is_file_number(name.substr(0, name.size() - TEMPORARY_SUFFIX.size()));
}

std::optional<NumberedName> numbered(std::string_view name) {
  const std::optional<std::string_view> suffix = number_suffix(name, NUMBERED_SUFFIXES);
  if (!suffix) return std::nullopt;
  std::string_view digits = name.substr(0, name.size() - suffix->size());
  // is_file_number() guarantees at least one digit, so size() - 1 cannot wrap. For all zeros,
  // find_first_not_of() gives npos and the minimum keeps the last zero. "000" keeps "0", and
  // "00120" drops two zeros to leave "120".
  const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
  digits.remove_prefix(first);
  NumberedName parts{std::string(digits), std::nullopt, *suffix};
  std::uint64_t value = 0;
  bool fits = true;
  for (const char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // This is value * 10 + digit <= UINT64_MAX rearranged so that nothing wraps. On overflow,
    // `value` stays empty but `number` still keeps the full text.
    if (value > (UINT64_MAX - digit) / 10) {
      fits = false;
      break;
    }
    value = value * 10 + digit;
  }
  if (fits) parts.value = value;
  return parts;
}

FileSignature file_info(const fs::path& path) {
  // The same checked path is used for the type check and the status, so both look at one entry.
  const fs::path checked = recover::checked_path(path);
  recover::regular(checked);
  return checked_signature(status_of_entry(checked));
}

FileSignature checked_signature(const recover::FileStatus& status) {
  // recover::regular() has refused links and other types already; this check
  // holds for the metadata actually recorded, should the entry have changed since.
  need(status.kind == recover::FileKind::Regular && !is_reparse_point(status), UNSAFE_TYPE);
  need((status.mode & SPECIAL_MODE_BITS) == 0, UNSUPPORTED_MODE);
  need(status.size <= MAX_FILE, FILE_LIMIT);
  return signature_of(status);
}

Inventory inventory(const fs::path& root) {
  Inventory result;
  result.root = recover::checked_path(root);
  const recover::FileStatus status = status_of_entry(result.root);
  // The status was taken without following links, so a link to a directory is refused here too.
  need(status.kind == recover::FileKind::Directory && !is_reparse_point(status), NOT_A_DIRECTORY);
  result.directory = signature_of(status);

  recover::DirectoryListing listing(result.root);
  std::uint64_t total = 0;
  // Each pass either ends the loop or adds a name; the count check bounds it.
  while (const std::optional<std::string> listed = listing.next()) {
    const std::string& name = *listed;
    // This is checked before a name is added, so the entry that would make MAX_FILES + 1 refuses.
    need(result.files.size() < MAX_FILES, FILE_COUNT_LIMIT);
    need(accepted_name(name), UNSUPPORTED_ENTRY);
    const FileSignature signature = file_info(result.root / name);
    // A name listed twice means the directory changed under the listing.
    need(result.files.emplace(name, signature).second, SOURCE_CHANGED);
    total += signature.size;  // at most MAX_FILES * MAX_FILE: cannot wrap
    need(total <= MAX_TOTAL, BYTE_LIMIT);
  }
  return result;
}

void Budget::add(std::uint64_t size) {
  // The first test catches a budget already refused. The second compares against the remaining
  // room instead of adding, so it cannot wrap. With total_ = MAX_TOTAL - 10, a size of 10 reaches
  // MAX_TOTAL exactly, while 11 refuses.
  if (total_ > MAX_TOTAL || size > MAX_TOTAL - total_) {
    // Parking the total above MAX_TOTAL makes every later add() refuse, even add(0).
    total_ = MAX_TOTAL + 1;
    throw recover::RecoveryError(BYTE_LIMIT);
  }
  total_ += size;
}

void Budget::entry() {
  // The count is raised before the check, so the refusing call leaves it above MAX_ENTRIES.
  ++entries_;
  need(entries_ <= MAX_ENTRIES, ENTRY_LIMIT);
}

bool Budget::absorb(const Budget& other) {
  // The same subtraction form as add() is used for both counters. Nothing is changed unless both
  // sums fit.
  if (total_ > MAX_TOTAL || other.total_ > MAX_TOTAL - total_ || entries_ > MAX_ENTRIES ||
      other.entries_ > MAX_ENTRIES - entries_) {
    return false;
  }
  total_ += other.total_;
  entries_ += other.entries_;
  return true;
}

FileSignature signature_of(const recover::FileStatus& status) {
  const auto nanoseconds = [](const recover::FileTime& time) {
    constexpr std::int64_t PER_SECOND = 1'000'000'000;
    std::int64_t result = 0;
    // Seconds are scaled, then the nanosecond part is added, both with overflow checks. For
    // example, 1 s and 5 ns give 1000000005. Times before 1970 stay negative.
    if (__builtin_mul_overflow(time.seconds, PER_SECOND, &result) ||
        __builtin_add_overflow(result, static_cast<std::int64_t>(time.nanoseconds), &result)) {
      throw std::overflow_error("file time out of range");
    }
    return result;
  };
  return FileSignature{
      .device = status.device,
      .inode = status.inode,
      .mode = status.mode,
      .links = status.links,
      .size = status.size,
      .modified_ns = nanoseconds(status.modified),
      .changed_ns = nanoseconds(status.changed),
      .attributes = status.attributes,
  };
}

}  // namespace corvane::kv_readonly
