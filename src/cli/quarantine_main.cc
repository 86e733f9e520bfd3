// corvane-quarantine: the row-quarantine command line around run().
//
// Exit status 0 with the run result as one line of canonical JSON on standard
// output; 1 with "Recovery refused: " and one fixed sentence on standard error; 2
// with the usage on standard error when an option is missing or unknown or a flag
// is given a value, decided before anything is read; 3 when an applied change was
// made but its result line could not be written to standard output (the line then
// follows one fixed sentence on standard error). A termination signal that rolls a
// write back ends the program by that signal, after the interruption sentence
// alone on standard error. Nothing else is ever printed: no path, no content, no
// underlying error text.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "recover/base/errors.h"
#include "recover/base/flag_values.h"
#include "recover/base/json.h"
#include "recover/command_output.h"
#include "recover/platform/core_dumps.h"
#include "recover/platform/interruption.h"
#include "recover/platform/memory_reuse.h"
#include "recover/platform/program_environment.h"
#include "recover/quarantine.h"

namespace {

namespace recover = corvane::recover;

constexpr const char* DESCRIPTION =
    "Offline, row-only VS Code conversation quarantine. See README.md before use.";
constexpr const char* REFUSED = "Recovery refused: ";
constexpr const char* GENERIC_FAILURE = "filesystem, SQLite, or state validation failure.";
constexpr const char* UNRECOGNISED = "unrecognised or invalid arguments.";
constexpr const char* EXIT_STATUSES =
    "Exit status:\n"
    "  0  done; the result line on standard output\n"
    "  1  refused; the reason on standard error\n"
    "  2  wrong options; nothing was read\n"
    "  3  the change was made, but its result line could not be written to standard\n"
    "     output; it is on standard error\n"
    "A write interrupted by a signal is rolled back; the program then ends by that signal.";

using recover::EXIT_REFUSED;
using recover::EXIT_USAGE;

struct Options {
  std::string workspace_storage;
  std::string conversation;
  std::string backup_root;
  std::string restore;
  bool apply = false;
};

void define(CLI::App& app, Options& options) {
  app.add_option("--workspace-storage", options.workspace_storage,
                 "The workspace storage directory (the 32-hex folder holding state.vscdb).")
      ->required()
      ->type_name("PATH");
  app.add_option("--conversation", options.conversation,
                 "The conversation id to quarantine or restore (canonical lower-case UUID).")
      ->required()
      ->type_name("UUID");
  app.add_option("--backup-root", options.backup_root,
                 "The backup root (required for a quarantine and its dry run, not for a "
                 "restore).")
      ->type_name("PATH");
  app.add_flag("--apply", options.apply, "Enable writes (also required for restore).");
  app.add_option("--restore", options.restore,
                 "Restore from this backup folder instead of quarantining.")
      ->type_name("BACKUP_DIR");
}

// The usage and one line naming what was wrong. Only a missing option is named;
// other parser messages can repeat the arguments given, which may hold paths.
int usage_error(const CLI::App& app, const CLI::ParseError& error) {
  std::cerr << app.help();
  const bool missing = dynamic_cast<const CLI::RequiredError*>(&error) != nullptr;
  std::cerr << app.get_name() << ": error: " << (missing ? error.what() : UNRECOGNISED) << '\n';
  return EXIT_USAGE;
}

// After a write that did not commit, a termination signal still pending ends the
// program once its sentence is out.
int interrupted() {
  std::cerr << recover::INTERRUPTED << '\n' << std::flush;
  return recover::end_by_refusal(EXIT_REFUSED);
}

int refuse(const char* sentence) {
  std::cerr << REFUSED << sentence << '\n' << std::flush;
  return recover::end_by_refusal(EXIT_REFUSED);
}

int quarantine_main(int argc, char** argv) {
  CLI::App app{DESCRIPTION, "corvane-quarantine"};
  Options options;
  define(app, options);
  app.footer(EXIT_STATUSES);
  try {
    if (recover::flag_given_a_value(argc, argv, {"--apply"})) {
      throw CLI::ArgumentMismatch("a flag takes no value");
    }
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help is reported as a parse "error" with status 0: the help on standard
    // output.
    if (error.get_exit_code() == 0) return app.exit(error);
    return usage_error(app, error);
  }

  recover::RunArguments arguments;
  arguments.workspace_storage = recover::argument_path(options.workspace_storage);
  arguments.conversation = options.conversation;
  if (app.count("--backup-root") > 0) {
    arguments.backup_root = recover::argument_path(options.backup_root);
  }
  if (app.count("--restore") > 0) arguments.restore = recover::argument_path(options.restore);
  arguments.apply = options.apply;
  // A write holds the signals until its result is out, whatever comes of it.
  if (arguments.apply) recover::hold_for_write();

  std::string line;
  try {
    line = recover::dump_json(recover::run(arguments)) + "\n";
  } catch (const recover::Interrupted&) {
    return interrupted();
  } catch (const recover::RecoveryError& refusal) {
    return refuse(refusal.what());
  } catch (...) {
    // File-system, SQLite and malformed-data failures, and anything else: never
    // their own text.
    return refuse(GENERIC_FAILURE);
  }
  // Once applied, the change stands: it is never reported as refused.
  if (arguments.apply) return recover::report_committed(line);
  if (!recover::write_whole(stdout, line)) return refuse(GENERIC_FAILURE);
  return recover::EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    corvane::recover::disable_core_dumps();
    corvane::recover::use_utf8_console();
    corvane::recover::keep_freed_memory();
    corvane::recover::ProgramArguments arguments(argc, argv);
    return quarantine_main(arguments.count(), arguments.values());
  } catch (...) {
    // Nothing escapes: even a failure to build the parser ends with the one
    // sentence. Writing it may itself fail; the status still tells.
    static_cast<void>(
        std::fputs("Recovery refused: filesystem, SQLite, or state validation "
                   "failure.\n",
                   stderr));
    return corvane::recover::end_by_refusal(EXIT_REFUSED);
  }
}
