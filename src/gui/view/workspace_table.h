// WorkspaceTable: the five-column workspace table of card 02, a list-like adapter
// over a QTreeWidget (headings only, no tree column, single selection).
//
// Selection rules, which keep the selection handler (workspace_changed) from
// being told anything but a real change the user made while the table accepts
// input:
//   1. While disabled, left mouse button presses and key presses are swallowed
//      before the table sees them.
//   2. A selection change reported while disabled that differs from the known
//      selection is undone: the known selection is put back, no handler is told.
//   3. While enabled, a reported selection equal to the known selection is
//      ignored; any other becomes the known selection and the handler is called.
//   4. remove_rows() records the selection that survives it; selection reports
//      the removal itself causes are not passed on.
// Window-thread only.
#pragma once

#include <QFrame>
#include <QString>
#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "app/palette.h"

class QTreeWidget;

namespace corvane::gui {

class WorkspaceTable : public QFrame {
 public:
  using Cells = std::array<QString, app::WORKSPACE_COLUMN_COUNT>;
  // insert() and remove_rows() take this for "after the last row" / "the last row".
  static constexpr int END = -1;

  // A table `height_rows` rows high, rows `row_height` pixels high, inside `parent`.
  WorkspaceTable(QWidget* parent, int row_height, int height_rows = 5);

  // The one selection-change handler ("<<ListboxSelect>>"); replaces an earlier one.
  void on_selection_change(std::function<void()> handler);
  // "disabled" (false): not enabled, no selection; enabled (true): single selection.
  // The same as QWidget::setEnabled, which is what the enabling rule calls.
  void configure(bool enabled) { setEnabled(enabled); }
  // "disabled" or "normal".
  [[nodiscard]] std::string_view state() const { return isEnabled() ? "normal" : "disabled"; }

  // The 0-based positions of the selected rows, ascending.
  [[nodiscard]] std::vector<int> curselection() const;
  [[nodiscard]] int size() const;
  // Inserts a row at `index` (END appends, as does an index past the end); returns
  // its position.
  int insert(int index, const Cells& cells);
  // Gives the row at `index` the single tag "foreground-" + `color`, whose text
  // colour is `color` ("#RRGGBB"). Out-of-range indices are ignored.
  void itemconfig(int index, std::string_view color);
  // The tag of the row at `index`; empty when it has none or does not exist.
  [[nodiscard]] QString tag(int index) const;
  // The cell texts of the row at `index`; requires a valid index.
  [[nodiscard]] Cells row(int index) const;
  // Removes rows `first` through `last` inclusive (END: through the last row), also
  // while disabled, then records the remaining selection as the known one.
  void remove_rows(int first, int last);
  void remove_row(int first) { remove_rows(first, first); }
  // Selects the one row `index`, or deselects rows first..last; both do nothing
  // while disabled or for rows that do not exist.
  void selection_set(int index);
  void selection_clear(int first, int last);

  [[nodiscard]] QTreeWidget& widget() { return *tree_; }
  [[nodiscard]] const std::vector<int>& known_selection() const { return known_; }

  // Rule 1 for the table and its viewport; also fits the columns to the width.
  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void selection_reported();
  void fit_columns();
  void restore(const std::vector<int>& rows);

  QTreeWidget* tree_;  // owned by this frame
  int row_height_;
  std::vector<int> known_;
  std::function<void()> handler_;
  bool quiet_ = false;  // selection reports are our own doing and are not passed on
};

}  // namespace corvane::gui
