// corvane-recovery: starts the recovery window.
//
// This program never links Qt. It loads the Qt view library from its own
// directory and hands over to its entry point, after checking that a graphical
// desktop can be reached; each failure before the window exists is one line on
// standard output and exit status 1, with nothing scanned. Option errors print the
// usage on standard error with exit status 2.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "app/default_storage.h"
#include "gui/display_probe.h"
#include "gui/startup.h"
#include "recover/platform/core_dumps.h"
#include "recover/platform/interruption.h"
#include "recover/platform/memory_reuse.h"
#include "recover/platform/shared_library.h"

namespace {

namespace gui = corvane::gui;

constexpr int EXIT_NO_WINDOW = 1;
constexpr int EXIT_USAGE = 2;

int no_window(std::string_view line) {
  std::cout << line << '\n' << std::flush;
  return EXIT_NO_WINDOW;
}

int recovery_main(int argc, char** argv) {
  // Held off in this thread and so in every thread started later, Qt's included:
  // the window lets a termination signal end it only while no write runs.
  corvane::recover::hold_termination_signals();
  CLI::App app{"Offline VS Code conversation recovery (desktop window).", "corvane-recovery"};
  std::string storage_root;
  app.add_option("--storage-root", storage_root,
                 "Start with this workspace storage directory instead of the default one.")
      ->type_name("DIR");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError&) {
    // The parser's own message can repeat the arguments, which may hold paths.
    std::cerr << app.help();
    return EXIT_USAGE;
  }
  if (app.count("--storage-root") == 0) storage_root = corvane::app::default_storage();

  // The view library stays loaded until the process ends: Qt registers exit
  // handlers that must find their code.
  const corvane::recover::SharedLibrary library(gui::view_library_path());
  if (!library.loaded()) return no_window(gui::TOOLKIT_UNAVAILABLE);
  void* symbol = library.symbol(gui::VIEW_ENTRY);
  if (symbol == nullptr) return no_window(gui::TOOLKIT_UNAVAILABLE);

  // Checked before any Qt object exists: Qt ends the process when it cannot reach
  // a display, named or not.
  if (!gui::has_graphical_desktop(corvane::app::process_environment(gui::DISPLAY_VARIABLES)) ||
      !gui::display_reachable(corvane::app::process_environment(gui::DISPLAY_PROBE_VARIABLES))) {
    return no_window(gui::DESKTOP_REQUIRED);
  }
  const auto entry = reinterpret_cast<gui::ViewEntry>(symbol);
  return entry(storage_root.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    corvane::recover::disable_core_dumps();
    corvane::recover::keep_freed_memory();
    return recovery_main(argc, argv);
  } catch (const std::exception&) {
    return EXIT_NO_WINDOW;
  }
}
