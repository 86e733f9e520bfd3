/*
 * Windows forms of the program-environment functions: the command line and variables are read in
 * UTF-16 and each converted to generalised UTF-8 through path_text, so the argc and argv given are
 * ignored.
 */
#include <io.h>
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "recover/base/path_text.h"
#include "recover/platform/file_io.h"
#include "recover/platform/program_environment.h"

namespace corvane::recover {

namespace {

// CommandLineToArgvW returns one block that LocalFree releases as a whole, so the strings it
// points to stay valid until wide goes out of scope.
struct LocalFreeDeleter {
  void operator()(LPWSTR* block) const { ::LocalFree(block); }
};

// UTF-16 as generalised UTF-8, unpaired surrogates included.
[[nodiscard]] std::string wide_text(const wchar_t* wide) {
  return path_text(std::filesystem::path(std::wstring(wide)));
}

}  // namespace

ProgramArguments::ProgramArguments(int, char**) {
  int count = 0;
  const std::unique_ptr<LPWSTR, LocalFreeDeleter> wide(
      ::CommandLineToArgvW(::GetCommandLineW(), &count));
  if (wide == nullptr) fail_errno(EINVAL, "CommandLineToArgvW");
  for (int i = 0; i < count; ++i) texts_.push_back(wide_text(wide.get()[i]));
  // As on POSIX, pointers are taken after texts_ is complete, so no reallocation moves them.
  for (std::string& text : texts_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
}

std::filesystem::path argument_path(std::string_view argument) { return text_path(argument); }

std::optional<std::string> environment_variable(std::string_view name) {
  // Variable names are ASCII.
  const std::wstring key(name.begin(), name.end());
  const wchar_t* value = ::_wgetenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return wide_text(value);
}

void use_utf8_console() { static_cast<void>(::SetConsoleOutputCP(CP_UTF8)); }

bool is_terminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) == 1; }

}  // namespace corvane::recover
