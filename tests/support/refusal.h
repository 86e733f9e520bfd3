// The sentence a call is refused with, for tests that compare refusals word for
// word. Header-only, and nothing here is specific to one system, so that the tests
// built for Windows use it too.
//
//   EXPECT_EQ(refusal([&] { check(value); }), "Invalid value.");
//   EXPECT_EQ(refusal_or(ACCEPTED, [&] { check(c.value); }), c.expected);
//
// A refusal is an exception of type Error (a RecoveryError unless a test names
// another); whatever `action` returns is ignored. refusal() expects one and fails
// the test otherwise; refusal_or() also accepts a call that returns, and lets any
// other exception pass to its caller, which may tell such failures apart itself.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <string_view>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

#include "recover/base/errors.h"

namespace corvane::testing {

namespace refusal_detail {

#if defined(__cpp_lib_source_location)
using CallSite = std::source_location;
#else
// Where the library has no std::source_location (clang 14 with libstdc++ 12, which
// builds the fuzz targets and their seeds), failures name no caller's line.
struct CallSite {
  static constexpr CallSite current() { return {}; }
  [[nodiscard]] constexpr const char* file_name() const { return "(caller)"; }
  [[nodiscard]] constexpr unsigned line() const { return 0; }
};
#endif

// What the exception being handled is, for a failure message.
[[nodiscard]] inline std::string describe_current_exception() {
  try {
    throw;
  } catch (const std::exception& error) {
    return std::string("an exception saying \"") + error.what() + "\"";
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

}  // namespace refusal_detail

// The message of the Error that `action` throws. A call that returns, or that
// throws anything else, is a test failure (reported at the caller's line) and gives "".
template <typename Error = recover::RecoveryError, typename Action>
[[nodiscard]] std::string refusal(
    Action&& action, refusal_detail::CallSite where = refusal_detail::CallSite::current()) {
  const int line = static_cast<int>(where.line());
  try {
    static_cast<void>(action());
  } catch (const Error& error) {
    return error.what();
  } catch (...) {
    ADD_FAILURE_AT(where.file_name(), line) << "Expected a refusal, but the call threw "
                                            << refusal_detail::describe_current_exception() << ".";
    return std::string();
  }
  ADD_FAILURE_AT(where.file_name(), line) << "Expected a refusal, but the call returned.";
  return std::string();
}

// For tables that mix accepted and refused cases: the message of the Error that
// `action` throws, or `accepted` when it returns. Any other exception passes on.
template <typename Error = recover::RecoveryError, typename Action>
[[nodiscard]] std::string refusal_or(std::string_view accepted, Action&& action) {
  try {
    static_cast<void>(action());
  } catch (const Error& error) {
    return error.what();
  }
  return std::string(accepted);
}

}  // namespace corvane::testing
