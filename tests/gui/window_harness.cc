/*
 * Runs a shell script in place of `ps` from one shared temporary directory, and steers it through
 * files in that directory: `mode` picks the listing, `calls` gets one line per start, and
 * `release` opens the gate. guard_fake() creates the directory and writes the script on its first
 * call, and every helper reaches the same files through control(). set_ps_mode() clears the call
 * count and closes the gate, so a test calls it before it counts starts or waits on a gate.
 * FakeDialogs records every dialog shown and pops queued answers front first. wait_until,
 * find_button and qstr are thin Qt helpers.
 */
#include "window_harness.h"

#include <QAbstractButton>
#include <QTest>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/texts.h"
#include "support/temp_dir.h"

namespace corvane::gui::testing {

namespace {

// Each start appends a line to "calls"; "mode" chooses the answer; "release" opens
// the gate. A missing mode file means Closed.
constexpr std::string_view PS_SCRIPT = R"script(dir=$(dirname "$0")
echo started >> "$dir/calls"
mode=$(cat "$dir/mode" 2>/dev/null)
case "$mode" in
  editor) printf 'systemd\nbash\ncode\n' ;;
  terminate)
    kill -TERM "$PPID"
    printf 'systemd\nbash\n' ;;
  gate)
    while [ ! -e "$dir/release" ]; do sleep 0.02; done
    printf 'systemd\nbash\n' ;;
  later-gate)
    if [ "$(wc -l < "$dir/calls")" -gt 1 ]; then
      while [ ! -e "$dir/release" ]; do sleep 0.02; done
    fi
    printf 'systemd\nbash\n' ;;
  *) printf 'systemd\nbash\n' ;;
esac)script";

// Goes through guard_fake(), so the first use of any helper also writes the script.
std::filesystem::path control(std::string_view name) { return guard_fake().directory() / name; }

}  // namespace

const corvane::testing::FakePs& guard_fake() {
  // Function-local statics are initialised once and thread-safely, and `fake` is built before
  // `written` uses it.
  static const corvane::testing::FakePs fake;
  // The comma expression runs write() and then yields true, so the script is written exactly once.
  static const bool written = (fake.write("ps", PS_SCRIPT), true);
  static_cast<void>(written);
  return fake;
}

void set_ps_mode(PsMode mode) {
  const char* name = mode == PsMode::Editor      ? "editor"
                     : mode == PsMode::Gate      ? "gate"
                     : mode == PsMode::LaterGate ? "later-gate"
                     : mode == PsMode::Terminate ? "terminate"
                                                 : "closed";
  // The error_code overloads make a missing file a no-op instead of an exception; removing
  // `release` closes the gate, and removing `calls` makes ps_calls() read 0.
  std::error_code ignored;
  std::filesystem::remove(control("release"), ignored);
  std::filesystem::remove(control("calls"), ignored);
  corvane::testing::write_file(control("mode"), name);
}

// Each start of the script appends one line, so the line count is the start count; a missing file
// opens as a failed stream and counts 0.
int ps_calls() {
  std::ifstream calls(control("calls"));
  int count = 0;
  for (std::string line; std::getline(calls, line);) ++count;
  return count;
}

std::string refused(std::string_view sentence) {
  return std::string(app::REFUSED_PREFIX).append(sentence).append(app::REFUSED_SUFFIX);
}

void release_ps() { corvane::testing::write_file(control("release"), "go"); }

std::optional<std::string> FakeDialogs::choose_folder(const std::string& title) {
  shown.push_back({"folder", title, {}});
  // An empty queue answers nullopt, which the caller sees as a cancel; a queued entry may also be
  // nullopt.
  if (folders.empty()) return std::nullopt;
  std::optional<std::string> answer = folders.front();
  folders.erase(folders.begin());
  return answer;
}

std::optional<std::string> FakeDialogs::choose_new_file(const std::string& title,
                                                        const std::string& suggested_name) {
  shown.push_back({"file", title, suggested_name});
  if (files.empty()) return std::nullopt;
  std::optional<std::string> answer = files.front();
  files.erase(files.begin());
  return answer;
}

void FakeDialogs::inform(const std::string& title, const std::string& text) {
  shown.push_back({"inform", title, text});
}

bool FakeDialogs::ask_yes_no(const std::string& title, const std::string& text) {
  shown.push_back({"question", title, text});
  // An empty queue answers no.
  if (answers.empty()) return false;
  const bool answer = answers.front();
  answers.erase(answers.begin());
  return answer;
}

// qWaitFor keeps processing events while it polls, and returns the condition's last result, so
// false means the time ran out.
bool wait_until(const std::function<bool()>& condition, int milliseconds) {
  return QTest::qWaitFor(condition, milliseconds);
}

QAbstractButton* find_button(QWidget& root, std::string_view text) {
  QAbstractButton* found = nullptr;
  for (QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
    if (button->text() != qstr(text)) continue;
    // A second button with the same text makes the result null, so an ambiguous label counts as
    // absent.
    if (found != nullptr) return nullptr;
    found = button;
  }
  return found;
}

QString qstr(std::string_view text) {
  // The size is passed explicitly because a string_view need not end in a null byte.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace corvane::gui::testing
