// The modal dialogs the window opens, behind an interface so that tests answer
// them instead of a person.
#pragma once

#include <optional>
#include <string>

namespace corvane::app {

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A folder picker that accepts only existing folders: the folder as
  // recover::path_text() writes it, as the window's path fields hold it; none when
  // cancelled.
  [[nodiscard]] virtual std::optional<std::string> choose_folder(const std::string& title) = 0;
  // A picker for a new file to write, starting with `suggested_name`: the file as
  // recover::path_text() writes it; none when cancelled. It does not ask about an
  // existing file: the caller refuses one.
  [[nodiscard]] virtual std::optional<std::string> choose_new_file(
      const std::string& title, const std::string& suggested_name) = 0;
  // An information message box.
  virtual void inform(const std::string& title, const std::string& text) = 0;
  // A yes/no question whose default answer is no; true for yes.
  [[nodiscard]] virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;
};

}  // namespace corvane::app
