// A check the command lines make before their parser runs: a flag takes no value.
//
// The parser reads "--apply=false" as a switched-off flag and "--apply=true" or
// "--apply=" as a switched-on one, so a value a user meant to matter could be
// quietly ignored or reversed; the programs refuse every such argument instead.
#pragma once

#include <initializer_list>
#include <string_view>

namespace corvane::recover {

// Whether one of the first `argc` arguments of `argv` (the program name first) is
// one of `flags` followed by "=" and anything. Arguments after "--" are operands
// and are not looked at.
[[nodiscard]] bool flag_given_a_value(int argc, const char* const* argv,
                                      std::initializer_list<std::string_view> flags);

}  // namespace corvane::recover
