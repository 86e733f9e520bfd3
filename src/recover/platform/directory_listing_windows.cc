// Directory listings on Windows: FindFirstFileExW and FindNextFileW, names
// converted to UTF-8.
#include <windows.h>

#include <string_view>
#include <system_error>

#include "recover/platform/directory_listing.h"

namespace corvane::recover {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail_listing() {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "list");
}

// `name` in UTF-8; empty when it has no UTF-8 form (an unpaired surrogate).
[[nodiscard]] std::string utf8(std::wstring_view name) {
  const int size = static_cast<int>(name.size());
  const int length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name.data(), size,
                                           nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string bytes(static_cast<std::size_t>(length), '\0');
  if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name.data(), size, bytes.data(), length,
                            nullptr, nullptr) != length) {
    return {};
  }
  return bytes;
}

}  // namespace

struct DirectoryListing::State {
  WIN32_FIND_DATAW found{};
  HANDLE find = INVALID_HANDLE_VALUE;
  bool first_pending = true;  // `found` holds the first entry, not yet returned
  ~State() {
    if (find != INVALID_HANDLE_VALUE) static_cast<void>(::FindClose(find));
  }
};

DirectoryListing::DirectoryListing(const fs::path& path) : state_(std::make_unique<State>()) {
  state_->find = ::FindFirstFileExW((path / L"*").c_str(), FindExInfoBasic, &state_->found,
                                    FindExSearchNameMatch, nullptr, 0);
  if (state_->find == INVALID_HANDLE_VALUE) fail_listing();
}

std::optional<std::string> DirectoryListing::next() {
  // Each pass returns or skips "." or ".."; a directory lists each of them once.
  for (;;) {
    if (!state_->first_pending && ::FindNextFileW(state_->find, &state_->found) == 0) {
      if (::GetLastError() == ERROR_NO_MORE_FILES) return std::nullopt;
      fail_listing();
    }
    state_->first_pending = false;
    const std::wstring_view name = state_->found.cFileName;
    if (name != L"." && name != L"..") return utf8(name);
  }
}

DirectoryListing::~DirectoryListing() = default;

}  // namespace corvane::recover
