// corvane-recover: the whole recovery from a terminal, for people who repair
// several machines or work without a desktop. It runs the checks and steps of the
// window through the same model functions.
//
// Exit status 0 with the result on standard output (text, or one canonical JSON
// line with --json); 1 with "Recovery refused: " and one fixed sentence on
// standard error; 2 with the usage on standard error when the command line is
// wrong (a flag given a value included), decided before anything is read; 3 when
// a recovery or an undo --apply made its change but its result could not be
// written to standard output (the result then follows one fixed sentence on
// standard error). A termination signal that rolls a write back ends the program
// by that signal, after the interruption sentence alone on standard error; outside
// a write it ends the program at once, as usual. No path, content or underlying
// error text is ever printed for a failure.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "app/browse_model.h"
#include "app/default_storage.h"
#include "app/texts.h"
#include "cli/commands.h"
#include "cli/terminal.h"
#include "recover/base/errors.h"
#include "recover/base/flag_values.h"
#include "recover/base/json.h"
#include "recover/command_output.h"
#include "recover/platform/core_dumps.h"
#include "recover/platform/interruption.h"
#include "recover/platform/memory_reuse.h"
#include "recover/platform/program_environment.h"

namespace {

namespace cli = corvane::cli;
namespace fs = std::filesystem;

constexpr const char* DESCRIPTION =
    "Offline recovery of saved VS Code conversation history, from a terminal. Close VS Code "
    "first. See README.md before use.";
constexpr const char* REFUSED = "Recovery refused: ";
constexpr const char* UNRECOGNISED = "unrecognised or invalid arguments.";
constexpr const char* EXIT_STATUSES =
    "Exit status:\n"
    "  0  done; the result on standard output\n"
    "  1  refused; the reason on standard error\n"
    "  2  wrong command line; nothing was read\n"
    "  3  recover or undo --apply made its change, but its result could not be written\n"
    "     to standard output; it is on standard error\n"
    "A write interrupted by a signal is rolled back; the program then ends by that signal.";

using corvane::recover::EXIT_REFUSED;
using corvane::recover::EXIT_USAGE;

struct Options {
  bool json = false;
  std::string storage_root;
  std::int64_t threshold = corvane::discovery::DEFAULT_THRESHOLD;
  bool all = false;
  std::string workspace;
  std::string conversation;
  std::string folder;
  std::string backup;
  std::string output;
  std::string from_backup;
  bool yes = false;
  bool apply = false;
};

void add_json(CLI::App* command, Options& options) {
  command->add_flag("--json", options.json, "Print one canonical JSON line instead of text.");
}

void add_threshold(CLI::App* command, Options& options) {
  command
      ->add_option("--threshold", options.threshold,
                   "Histories with at least this many stored exchanges count as large.")
      ->type_name("N");
}

void add_target(CLI::App* command, Options& options) {
  command
      ->add_option("WORKSPACE_DIR", options.workspace,
                   "The workspace storage directory (the 32-hex folder holding state.vscdb).")
      ->required();
  command
      ->add_option("CONVERSATION", options.conversation,
                   "The conversation id (canonical lower-case UUID, as scan lists it).")
      ->required();
}

// Refuses an --output that ends in a separator: it names a folder, not the new file.
std::string names_a_file(const std::string& value) {
  const bool folder = !value.empty() && fs::path(value).filename().empty();
  return folder ? "FILE names a folder" : "";
}

// The usage and one line naming what was wrong. Only a missing option is named;
// other parser messages can repeat the arguments, which may hold paths.
int usage_error(const CLI::App& app, const CLI::ParseError& error) {
  std::cerr << app.help();
  const bool missing = dynamic_cast<const CLI::RequiredError*>(&error) != nullptr;
  std::cerr << app.get_name() << ": error: " << (missing ? error.what() : UNRECOGNISED) << '\n';
  return EXIT_USAGE;
}

// After a write that did not commit, a termination signal still pending ends the
// program once its sentence is out.
int interrupted() {
  std::cerr << corvane::recover::INTERRUPTED << '\n' << std::flush;
  return corvane::recover::end_by_refusal(EXIT_REFUSED);
}

int refuse(std::string_view sentence) {
  std::cerr << REFUSED << sentence << '\n' << std::flush;
  return corvane::recover::end_by_refusal(EXIT_REFUSED);
}

// Whether the command given writes: recover, and undo with --apply.
bool writes(const CLI::App& app, const Options& options) {
  return app.got_subcommand("recover") || (app.got_subcommand("undo") && options.apply);
}

cli::Report run(const CLI::App& app, const Options& options) {
  using corvane::recover::argument_path;
  using corvane::recover::is_terminal;
  cli::Terminal terminal =
      cli::terminal(std::cerr, std::cin, is_terminal(stderr) && !options.json, is_terminal(stdin));
  // Held from the answer on, not while the question waits: Ctrl-C there ends the
  // program at once, as it does outside any write.
  terminal.writing = corvane::recover::hold_for_write;
  if (app.got_subcommand("check")) return cli::check();
  if (app.got_subcommand("backups")) {
    // The folder given, else the one suggested for the storage root.
    if (!options.backup.empty()) return cli::backups(argument_path(options.backup));
    return cli::backups(corvane::app::suggested_backup_folder(argument_path(
        options.storage_root.empty() ? corvane::app::default_storage() : options.storage_root)));
  }
  if (app.got_subcommand("discover")) {
    cli::DiscoverOptions discover;
    discover.storage_root = argument_path(
        options.storage_root.empty() ? corvane::app::default_storage() : options.storage_root);
    discover.threshold = options.threshold;
    discover.all = options.all;
    return cli::discover(discover, terminal);
  }
  const fs::path workspace = argument_path(options.workspace);
  if (app.got_subcommand("scan")) return cli::scan(workspace, options.threshold);
  if (app.got_subcommand("preview")) {
    return cli::preview(workspace, options.conversation, argument_path(options.folder));
  }
  if (app.got_subcommand("recover")) {
    return cli::recover(workspace, options.conversation, argument_path(options.folder), options.yes,
                        terminal);
  }
  if (app.got_subcommand("export")) {
    std::optional<fs::path> backup;
    if (!options.from_backup.empty()) backup = argument_path(options.from_backup);
    return cli::export_markdown(workspace, options.conversation, argument_path(options.output),
                                backup);
  }
  if (options.apply) corvane::recover::hold_for_write();
  return cli::undo(workspace, options.conversation, argument_path(options.backup), options.apply);
}

int recover_main(int argc, char** argv) {
  CLI::App app{DESCRIPTION, "corvane-recover"};
  Options options;
  app.require_subcommand(1);
  app.footer(EXIT_STATUSES);

  CLI::App* check = app.add_subcommand("check", "Check that VS Code is closed.");
  add_json(check, options);

  CLI::App* discover =
      app.add_subcommand("discover", "Find workspaces and check their history sizes.");
  discover
      ->add_option("--storage-root", options.storage_root,
                   "The workspace storage root (default: this user's VS Code one).")
      ->type_name("DIR");
  add_threshold(discover, options);
  discover->add_flag("--all", options.all, "Show every workspace, not only recovery candidates.");
  add_json(discover, options);

  CLI::App* scan = app.add_subcommand("scan", "List the conversations of one workspace.");
  scan->add_option("WORKSPACE_DIR", options.workspace,
                   "The workspace storage directory (the 32-hex folder holding state.vscdb).")
      ->required();
  add_threshold(scan, options);
  add_json(scan, options);

  CLI::App* preview = app.add_subcommand(
      "preview", "Review a context recovery of one conversation; writes nothing.");
  add_target(preview, options);
  preview->add_option("--backup-folder", options.folder, "Where the backup will be kept.")
      ->required()
      ->type_name("DIR");
  add_json(preview, options);

  CLI::App* recover =
      app.add_subcommand("recover", "Back up, then recover one conversation's context.");
  add_target(recover, options);
  recover->add_option("--backup-folder", options.folder, "Where the backup is kept.")
      ->required()
      ->type_name("DIR");
  recover->add_flag("--yes", options.yes, "Do not ask for confirmation.");
  add_json(recover, options);

  CLI::App* undo = app.add_subcommand(
      "undo", "Verify a recovery's backup and, with --apply, undo the recovery from it.");
  add_target(undo, options);
  undo->add_option("BACKUP_DIR", options.backup, "The backup folder the recovery wrote.")
      ->required();
  undo->add_flag("--apply", options.apply, "Restore (without it, only verify).");
  add_json(undo, options);

  CLI::App* export_command = app.add_subcommand(
      "export", "Write one conversation as Markdown to a new file; changes nothing.");
  add_target(export_command, options);
  export_command
      ->add_option("--output", options.output, "The new Markdown file (never overwritten).")
      ->required()
      ->type_name("FILE")
      ->check(names_a_file);
  export_command
      ->add_option("--from-backup", options.from_backup,
                   "Read the conversation from this backup folder of its recovery instead.")
      ->type_name("DIR");
  add_json(export_command, options);

  CLI::App* backups = app.add_subcommand(
      "backups", "List the backup folders of earlier recoveries and verify each; changes nothing.");
  CLI::Option* backup_root =
      backups->add_option("BACKUP_ROOT", options.backup,
                          "The folder holding the backup folders (default: the one suggested for "
                          "the storage root).");
  backups
      ->add_option("--storage-root", options.storage_root,
                   "The workspace storage root whose suggested backup folder to list (default: "
                   "this user's VS Code one).")
      ->type_name("DIR")
      ->excludes(backup_root);
  add_json(backups, options);

  try {
    if (corvane::recover::flag_given_a_value(argc, argv, {"--yes", "--apply", "--all", "--json"})) {
      throw CLI::ArgumentMismatch("a flag takes no value");
    }
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help is reported as a parse "error" with status 0: the help on standard
    // output.
    if (error.get_exit_code() == 0) return app.exit(error);
    return usage_error(app, error);
  }

  std::string output;
  try {
    const cli::Report report = run(app, options);
    output = options.json ? corvane::recover::dump_json(report.json) + "\n" : report.text;
  } catch (const corvane::recover::Interrupted&) {
    return interrupted();
  } catch (const corvane::recover::RecoveryError& refusal) {
    return refuse(refusal.what());
  } catch (...) {
    // File-system, SQLite and malformed-data failures, and anything else: never
    // their own text.
    return refuse(corvane::app::JOB_FAILURE);
  }
  // Once made, a change stands: it is never reported as refused.
  if (writes(app, options)) return corvane::recover::report_committed(output);
  if (!corvane::recover::write_whole(stdout, output)) return refuse(corvane::app::JOB_FAILURE);
  return corvane::recover::EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    corvane::recover::disable_core_dumps();
    corvane::recover::use_utf8_console();
    // One operation and the program ends: memory freed is handed back at once, so
    // that the program's peak is what it holds at once.
    corvane::recover::return_freed_memory();
    corvane::recover::ProgramArguments arguments(argc, argv);
    return recover_main(arguments.count(), arguments.values());
  } catch (...) {
    // Even a failure to build the parser ends with the one sentence; writing it may
    // itself fail, and the status still tells.
    const std::string_view sentence = corvane::app::JOB_FAILURE;
    static_cast<void>(std::fputs(REFUSED, stderr));
    static_cast<void>(std::fwrite(sentence.data(), 1, sentence.size(), stderr));
    static_cast<void>(std::fputc('\n', stderr));
    return corvane::recover::end_by_refusal(EXIT_REFUSED);
  }
}
