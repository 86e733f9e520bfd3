#include "kv_readonly/inventory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "kv_readonly/errors.h"
#include "kv_readonly/stat_signature.h"
#include "recover/file_io.h"
#include "recover/workspace_paths.h"

namespace corvane::kv_readonly {

namespace {

namespace fs = std::filesystem;

constexpr const char* NOT_A_DIRECTORY = "Expected a LevelDB directory.";
constexpr const char* UNSUPPORTED_ENTRY = "Unsupported LevelDB directory entry.";
constexpr const char* UNSAFE_TYPE = "Unsafe LevelDB file type.";
constexpr const char* UNSUPPORTED_MODE = "Unsupported LevelDB file mode.";
constexpr const char* FILE_LIMIT = "LevelDB file limit exceeded.";

constexpr std::size_t MAX_NUMBER_DIGITS = 20;
constexpr std::array<std::string_view, 4> FIXED_NAMES = {"CURRENT", "LOCK", "LOG", "LOG.old"};
constexpr std::string_view MANIFEST_PREFIX = "MANIFEST-";
constexpr std::array<std::string_view, 3> NUMBERED_SUFFIXES = {".log", ".ldb", ".sst"};
constexpr std::string_view TEMPORARY_SUFFIX = ".dbtmp";

[[nodiscard]] bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True for 1 to 20 ASCII digits and nothing else.
[[nodiscard]] bool is_file_number(std::string_view text) {
  return !text.empty() && text.size() <= MAX_NUMBER_DIGITS &&
         std::all_of(text.begin(), text.end(), is_digit);
}

// The suffix of `name` among `suffixes` that leaves a file number before it.
template <std::size_t N>
[[nodiscard]] std::optional<std::string_view> number_suffix(
    std::string_view name, const std::array<std::string_view, N>& suffixes) {
  for (const std::string_view suffix : suffixes) {
    if (name.ends_with(suffix) && is_file_number(name.substr(0, name.size() - suffix.size()))) {
      return suffix;
    }
  }
  return std::nullopt;
}

[[nodiscard]] struct stat lstat_of(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) recover::fail_errno(errno, "lstat");
  return status;
}

struct CloseDir {
  void operator()(DIR* dir) const { static_cast<void>(::closedir(dir)); }
};
using UniqueDir = std::unique_ptr<DIR, CloseDir>;

// Opens the directory `path` for listing without following a final link.
[[nodiscard]] UniqueDir open_directory(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) recover::fail_errno(errno, "open");
  UniqueDir dir(::fdopendir(fd));
  if (!dir) {
    const int error = errno;
    static_cast<void>(::close(fd));
    recover::fail_errno(error, "fdopendir");
  }
  return dir;
}

}  // namespace

bool accepted_name(std::string_view name) {
  if (std::find(FIXED_NAMES.begin(), FIXED_NAMES.end(), name) != FIXED_NAMES.end()) return true;
  if (name.starts_with(MANIFEST_PREFIX)) {
    return is_file_number(name.substr(MANIFEST_PREFIX.size()));
  }
  if (numbered(name)) return true;
  return name.ends_with(TEMPORARY_SUFFIX) &&
         is_file_number(name.substr(0, name.size() - TEMPORARY_SUFFIX.size()));
}

std::optional<NumberedName> numbered(std::string_view name) {
  const std::optional<std::string_view> suffix = number_suffix(name, NUMBERED_SUFFIXES);
  if (!suffix) return std::nullopt;
  std::string_view digits = name.substr(0, name.size() - suffix->size());
  const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
  digits.remove_prefix(first);
  NumberedName parts{std::string(digits), std::nullopt, *suffix};
  std::uint64_t value = 0;
  bool fits = true;
  for (const char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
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
  const fs::path checked = recover::checked_path(path);
  recover::regular(checked);
  return checked_signature(lstat_of(checked));
}

FileSignature checked_signature(const struct stat& status) {
  // recover::regular() has refused links and other types already; this check
  // holds for the metadata actually recorded, should the entry have changed since.
  need(S_ISREG(status.st_mode), UNSAFE_TYPE);
  need((status.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) == 0, UNSUPPORTED_MODE);
  need(status.st_size >= 0 && static_cast<std::uint64_t>(status.st_size) <= MAX_FILE, FILE_LIMIT);
  return signature_of(status);
}

Inventory inventory(const fs::path& root) {
  Inventory result;
  result.root = recover::checked_path(root);
  const struct stat status = lstat_of(result.root);
  need(S_ISDIR(status.st_mode), NOT_A_DIRECTORY);
  result.directory = signature_of(status);

  const UniqueDir dir = open_directory(result.root);
  std::uint64_t total = 0;
  // Each pass either ends the loop or adds a name; the count check bounds it.
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) recover::fail_errno(errno, "readdir");
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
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
  if (total_ > MAX_TOTAL || size > MAX_TOTAL - total_) {
    total_ = MAX_TOTAL + 1;
    throw recover::RecoveryError(BYTE_LIMIT);
  }
  total_ += size;
}

void Budget::entry() {
  ++entries_;
  need(entries_ <= MAX_ENTRIES, ENTRY_LIMIT);
}

FileSignature signature_of(const struct stat& status) {
  const auto nanoseconds = [](const timespec& time) {
    constexpr std::int64_t PER_SECOND = 1'000'000'000;
    std::int64_t result = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(time.tv_sec), PER_SECOND, &result) ||
        __builtin_add_overflow(result, static_cast<std::int64_t>(time.tv_nsec), &result)) {
      throw std::overflow_error("file time out of range");
    }
    return result;
  };
  return FileSignature{
      .device = static_cast<std::uint64_t>(status.st_dev),
      .inode = static_cast<std::uint64_t>(status.st_ino),
      .mode = static_cast<std::uint32_t>(status.st_mode),
      .links = static_cast<std::uint64_t>(status.st_nlink),
      .size = static_cast<std::uint64_t>(status.st_size),
      .modified_ns = nanoseconds(status.st_mtim),
      .changed_ns = nanoseconds(status.st_ctim),
      .attributes = 0,
  };
}

}  // namespace corvane::kv_readonly
