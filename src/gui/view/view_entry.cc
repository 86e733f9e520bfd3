// The entry point of the Qt view library, which the program loads with dlopen.
#include <QApplication>
#include <QWidget>
#include <exception>
#include <type_traits>

#include "gui/view/desktop.h"
#include "gui/view/entry.h"
#include "gui/view/qt_dialogs.h"

extern "C" __attribute__((visibility("default"))) int corvane_recovery_view_run(
    const char* storage_root);

static_assert(std::is_same_v<decltype(&corvane_recovery_view_run), corvane::gui::ViewEntry>);

int corvane_recovery_view_run(const char* storage_root) {
  namespace gui = corvane::gui;
  try {
    int argc = 1;
    char program[] = "corvane-recovery";
    char* argv[] = {program, nullptr};
    QApplication application(argc, argv);
    gui::QtDialogs dialogs;
    gui::Desktop desktop(
        dialogs, gui::DesktopOptions{.storage_root = storage_root != nullptr ? storage_root : ""});
    dialogs.set_parent(&desktop.window());
    desktop.window().show();
    return QApplication::exec() == 0 ? 0 : 1;
  } catch (const std::exception&) {
    return 1;
  }
}
