// The window's colour scheme and the workspace table's columns: plain data that
// the Qt view turns into its palette, style sheet and header, kept free of Qt so
// that the model tests can check it.
#pragma once

#include <array>
#include <string_view>

namespace corvane::app {

// Colour names to "#RRGGBB" values.
struct Palette {
  std::string_view background;  // window, page, plain frames, title area
  std::string_view card;        // cards, labels inside cards, plain buttons, table headings
  std::string_view field;       // entry fields, table and list backgrounds, scrollbar troughs
  std::string_view text;        // normal text
  std::string_view muted;       // secondary and disabled text, rows that are not candidates
  std::string_view border;      // card and field borders, scrollbar sliders
  std::string_view accent;      // status lines, eyebrow line, focus rings, candidate rows
  std::string_view selection;   // primary buttons, selected rows, pressed buttons
  std::string_view active;      // primary button under the pointer
  std::string_view warning;     // refusals in the status bar, problems under a field
};

inline constexpr Palette COLORS{
    .background = "#0B1020",
    .card = "#151D32",
    .field = "#0E1629",
    .text = "#F0F2FA",
    .muted = "#B5BFD6",
    .border = "#465371",
    .accent = "#C4B5FD",
    .selection = "#6D28D9",
    .active = "#7C3AED",
    .warning = "#FBBF24",
};
// A plain button or a table heading under the pointer.
inline constexpr std::string_view HOVER_COLOR = "#293657";
// Text on primary buttons and on selected rows.
inline constexpr std::string_view ON_SELECTION_COLOR = "#FFFFFF";

enum class CellAlignment { Left, Right };

struct Column {
  std::string_view name;
  int width;      // pixels
  int min_width;  // pixels
  bool stretches;
  CellAlignment alignment;
};

inline constexpr std::size_t WORKSPACE_COLUMN_COUNT = 5;
// Headings are left-aligned whatever the cells' alignment.
inline constexpr std::array<Column, WORKSPACE_COLUMN_COUNT> WORKSPACE_COLUMNS{{
    {"Workspace", 240, 160, true, CellAlignment::Left},
    {"Status", 190, 150, true, CellAlignment::Left},
    {"Conversations", 125, 115, false, CellAlignment::Right},
    {"Largest history", 135, 125, false, CellAlignment::Right},
    {"Flagged", 80, 70, false, CellAlignment::Right},
}};

// The column widths for a table whose visible width is `available` pixels. Extra
// width is shared evenly among the stretching columns (any remainder goes to the
// first); missing width is taken evenly from the stretching columns, none below
// its minimum. A sum above `available` means the table scrolls sideways.
[[nodiscard]] std::array<int, WORKSPACE_COLUMN_COUNT> fit_column_widths(int available);

}  // namespace corvane::app
