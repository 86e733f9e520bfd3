/*
 * POSIX forms of the program-environment functions, passing arguments, variables and paths through
 * as the bytes the system gave.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "recover/platform/program_environment.h"

namespace corvane::recover {

ProgramArguments::ProgramArguments(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) texts_.emplace_back(argv[i]);
  // Pointers are taken only once every text is in place: an earlier emplace_back could reallocate
  // texts_ and move a short string's characters.
  for (std::string& text : texts_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
}

std::filesystem::path argument_path(std::string_view argument) {
  return std::filesystem::path(std::string(argument));
}

std::optional<std::string> environment_variable(std::string_view name) {
  const std::string key(name);
  // Only read, never written: no other thread can change it under us.
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void use_utf8_console() {}

bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

}  // namespace corvane::recover
