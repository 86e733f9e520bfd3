// The new file of an output folder on Windows: a temporary entry written and
// flushed, then moved to its name without replacing anything, while the folder
// is held open without delete sharing, so that it cannot be renamed or replaced
// in the meantime.
#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "recover/base/crypto.h"
#include "recover/platform/file_io.h"
#include "recover/platform/file_status.h"
#include "recover/platform/output_folder.h"

namespace corvane::recover {

namespace fs = std::filesystem;

namespace {

// Each attempt draws a new random temporary name; only when this many names in a row are found
// taken does publish give up with ERROR_FILE_EXISTS.
constexpr int MAX_NAME_ATTEMPTS = 16;
constexpr std::size_t NAME_RANDOM_BYTES = 8;

// Reads the thread's last Windows error, so it must run before any other call can change it; the
// constructor sets ERROR_DIRECTORY again after CloseHandle.
[[noreturn]] void fail_last_error(const char* operation) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), operation);
}

// Only one plain entry name passes: "", "a/b", "C:x", "\x", "." and ".." fail, so folder_ / name
// stays directly inside the folder.
[[nodiscard]] bool single_component(const fs::path& name) {
  return !name.empty() && !name.has_parent_path() && !name.has_root_path() && name != "." &&
         name != "..";
}

// MoveFileExW without MOVEFILE_REPLACE_EXISTING reports an existing target with either of these
// codes.
[[nodiscard]] bool name_taken(DWORD error) {
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

// A temporary entry of this call, deleted again unless kept.
class OwnEntry {
 public:
  explicit OwnEntry(fs::path path) : path_(std::move(path)) {}
  // A failed delete is ignored, since a destructor must not throw.
  ~OwnEntry() {
    if (!kept_) static_cast<void>(::DeleteFileW(path_.c_str()));
  }
  OwnEntry(const OwnEntry&) = delete;
  OwnEntry& operator=(const OwnEntry&) = delete;

  void keep() { kept_ = true; }

 private:
  fs::path path_;
  bool kept_ = false;
};

}  // namespace

// BACKUP_SEMANTICS lets CreateFileW open a directory, and OPEN_REPARSE_POINT opens a junction or
// link itself instead of its target, so the check below can refuse it.
OutputFolder::OutputFolder(const fs::path& folder)
    : handle_(::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)),
      folder_(folder) {
  if (handle_ == INVALID_HANDLE_VALUE) fail_last_error("open");
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(handle_, &information) == 0 ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    static_cast<void>(::CloseHandle(handle_));
    ::SetLastError(ERROR_DIRECTORY);
    fail_last_error("open");
  }
}

OutputFolder::~OutputFolder() { static_cast<void>(::CloseHandle(handle_)); }

bool OutputFolder::holds(const fs::path& name) const {
  if (!single_component(name)) throw std::system_error(EINVAL, std::generic_category(), "status");
  return status_no_follow(folder_ / name).has_value();
}

Published OutputFolder::publish(const fs::path& name, std::string_view content,
                                NamingMethod /*method*/,
                                const std::function<void()>& before_naming) const {
  if (!single_component(name)) throw std::system_error(EINVAL, std::generic_category(), "open");
  for (int attempt = 0; attempt < MAX_NAME_ATTEMPTS; ++attempt) {
    std::array<std::uint8_t, NAME_RANDOM_BYTES> random{};
    random_bytes(random);
    const fs::path temporary = folder_ / fs::path(".corvane-" + lower_hex(random) + ".partial");
    if (status_no_follow(temporary)) continue;
    std::optional<OwnEntry> entry;
    {
      // entry is set only after NewFile has created the file, so a failed creation deletes
      // nothing; the file is closed at the brace, before entry's destructor could delete it.
      const NewFile file(temporary);
      entry.emplace(temporary);
      file.write_all(content);
      file.flush();
    }
    if (before_naming) before_naming();
    // MOVEFILE_WRITE_THROUGH returns only once the move is flushed; without the replace flag an
    // existing name fails the move rather than being overwritten.
    if (::MoveFileExW(temporary.c_str(), (folder_ / name).c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
      entry->keep();
      return Published::Named;
    }
    // GetLastError is read before unwinding runs entry's DeleteFileW; on NameTaken or a throw the
    // temporary is deleted.
    if (name_taken(::GetLastError())) return Published::NameTaken;
    fail_last_error("move");
  }
  ::SetLastError(ERROR_FILE_EXISTS);
  fail_last_error("open");
}

}  // namespace corvane::recover
