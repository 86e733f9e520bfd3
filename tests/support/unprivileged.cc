/*
 * Runs a callable in a forked child that has dropped to the user "nobody" and sorts how it ended
 * into an Outcome. The child passes that value back as its exit status, and the parent turns it
 * back into an Outcome.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>

#include "recover/base/errors.h"

namespace corvane::testing {

namespace {

Outcome classify(const std::function<void()>& action) {
  try {
    action();
  } catch (const recover::RecoveryError&) {
    return Outcome::Refused;
  } catch (const std::system_error& error) {
    // Only permission_denied, which is EACCES, maps to Denied. For example, EPERM
    // (operation_not_permitted) becomes OtherError.
    return error.code() == std::errc::permission_denied ? Outcome::Denied : Outcome::OtherError;
  } catch (...) {
    return Outcome::OtherError;
  }
  return Outcome::NoError;
}

}  // namespace

Outcome outcome_as_nobody(const std::function<void()>& action) {
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return Outcome::SetupFailed;
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  const pid_t child = ::fork();
  if (child < 0) return Outcome::SetupFailed;
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
      ::_exit(static_cast<int>(Outcome::SetupFailed));
    }
    ::_exit(static_cast<int>(classify(action)));
  }
  int status = 0;
  // A child ended by a signal, such as a crash inside `action`, also comes back as SetupFailed.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return Outcome::SetupFailed;
  return static_cast<Outcome>(WEXITSTATUS(status));
}

}  // namespace corvane::testing
