// The window tests' main: the offscreen Qt platform and the fake `ps` first on
// PATH, both set before Qt or any thread starts, then Google Test. Built with
// CORVANE_HOLD_TERMINATION_SIGNALS, it first holds the termination signals off
// for every thread, as the window program does.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QString>
#include <cstdio>
#include <string>

#include "recover/platform/interruption.h"
#include "window_harness.h"

namespace {

// The offscreen platform says for every top-level widget with a size limit that it
// cannot pass the limit on to a window manager; that is no finding of a test.
void quiet_platform_notes(QtMsgType type, const QMessageLogContext& context,
                          const QString& message) {
  if (message.contains("does not support propagateSizeHints")) return;
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

int main(int argc, char** argv) {
#ifdef CORVANE_HOLD_TERMINATION_SIGNALS
  // As the window program does, before Qt or any thread starts.
  corvane::recover::hold_termination_signals();
#endif
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string search_path = corvane::gui::testing::guard_fake().search_path();
  ::setenv("PATH", search_path.c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  qInstallMessageHandler(quiet_platform_notes);
  QApplication application(argc, argv);
  // Closing a test's window must not end anything.
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
