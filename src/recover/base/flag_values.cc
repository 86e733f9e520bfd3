/*
 * Scans command-line arguments for any listed flag written with "=" and a value.
 */
#include "recover/base/flag_values.h"

namespace corvane::recover {

bool flag_given_a_value(int argc, const char* const* argv,
                        std::initializer_list<std::string_view> flags) {
  // Starts at 1 to skip the program name; a null entry is taken as empty.
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index] != nullptr ? argv[index] : "";
    if (argument == "--") return false;
    for (const std::string_view flag : flags) {
      // The size test keeps the index in range; "--applyx=1" does not match "--apply".
      if (argument.size() > flag.size() && argument.starts_with(flag) &&
          argument[flag.size()] == '=') {
        return true;
      }
    }
  }
  return false;
}

}  // namespace corvane::recover
