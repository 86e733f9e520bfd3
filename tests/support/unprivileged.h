// Running test code as an unprivileged user. Tests run as root, and root passes
// every permission check, so a "permission denied" case runs in a forked child
// that first drops to the user "nobody".
#pragma once

#include <functional>

namespace corvane::testing {

// What the child reports through its exit status.
enum class Outcome : int { Denied = 0, Refused = 1, OtherError = 2, NoError = 3, SetupFailed = 4 };

// Runs `action` in a forked child as "nobody" and tells how it ended: Denied for a
// std::system_error with EACCES, Refused for a RecoveryError, OtherError for any
// other exception, NoError when it returned, SetupFailed when the child could not
// be started or could not drop its privileges.
[[nodiscard]] Outcome outcome_as_nobody(const std::function<void()>& action);

}  // namespace corvane::testing
