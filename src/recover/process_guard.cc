#include "recover/process_guard.h"

#include <exception>

#include "recover/base/errors.h"
#include "recover/platform/run_command.h"

namespace corvane::recover {

void assert_app_closed() { assert_app_closed(current_operating_system(), LISTING_TIME_LIMIT); }

void assert_app_closed(OperatingSystem system, std::chrono::milliseconds time_limit) {
  const ListingCommand command = listing_command(system);
  RunResult run;
  try {
    run = run_command(command.program, command.arguments, time_limit, LISTING_MAX_BYTES);
  } catch (const std::exception&) {
    // No detail of why the listing could not be taken is passed on.
    throw RecoveryError(GUARD_CANNOT_ESTABLISH);
  }
  require(run.status == RunStatus::Exited && run.exit_code == 0, GUARD_CANNOT_ESTABLISH);
  check_process_listing(system, run.output);
}

}  // namespace corvane::recover
