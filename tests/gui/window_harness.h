// What the window tests share: a fake `ps` that the real process guard runs,
// answered dialogs, and bounded waits that keep the event loop turning.
//
// The window test program puts the fake's directory first on its own PATH once,
// in main(), before Qt or any thread starts; each test then tells the fake how to
// answer by writing its mode file.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dialogs.h"
#include "support/fake_ps.h"

class QAbstractButton;
class QWidget;

namespace corvane::gui::testing {

// How the fake `ps` answers.
enum class PsMode {
  Closed,     // a listing without VS Code
  Editor,     // a listing with a running "code" process
  Gate,       // waits until release_ps(), then a listing without VS Code
  LaterGate,  // the first listing at once; each later one as Gate
  Terminate,  // sends SIGTERM to the program that runs it, then a listing without VS Code
};

// The fake listing commands of this test program (made on first use).
[[nodiscard]] const corvane::testing::FakePs& guard_fake();
// Sets the mode, clears the call count and closes the gate.
void set_ps_mode(PsMode mode);
// How many times the fake `ps` has started since the last set_ps_mode().
[[nodiscard]] int ps_calls();
// Lets a waiting Gate listing finish.
void release_ps();

// Dialogs that record what was asked and give queued answers.
class FakeDialogs : public app::Dialogs {
 public:
  struct Shown {
    std::string kind;  // "folder", "file", "inform" or "question"
    std::string title;
    std::string text;
  };

  std::optional<std::string> choose_folder(const std::string& title) override;
  std::optional<std::string> choose_new_file(const std::string& title,
                                             const std::string& suggested_name) override;
  void inform(const std::string& title, const std::string& text) override;
  bool ask_yes_no(const std::string& title, const std::string& text) override;

  std::vector<Shown> shown;
  std::vector<std::optional<std::string>> folders;  // answered front first; none: cancel
  std::vector<std::optional<std::string>> files;    // likewise, for new files
  std::vector<bool> answers;                        // answered front first; none: no
};

// The status line of a refusal with `sentence`.
[[nodiscard]] std::string refused(std::string_view sentence);

// Turns the event loop until `condition` holds, for at most `milliseconds`.
[[nodiscard]] bool wait_until(const std::function<bool()>& condition, int milliseconds = 30000);

// The one button under `root` showing exactly `text`; null when there is none.
[[nodiscard]] QAbstractButton* find_button(QWidget& root, std::string_view text);

[[nodiscard]] QString qstr(std::string_view text);

}  // namespace corvane::gui::testing
