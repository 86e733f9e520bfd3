// The window's look: the Fusion style, a dark QPalette for what Fusion draws
// itself, the three fonts and one style sheet that carries every named style.
//
// Widgets take the style's name as their object name ("Recovery.Primary.TButton"
// and so on); the sheet selects them by it, and tests find them by it.
#pragma once

#include <QFont>
#include <QPalette>
#include <QString>

#include "app/palette.h"

class QScrollBar;
class QWidget;

namespace corvane::gui {

// Object names of the named styles.
namespace style {
inline constexpr const char* FRAME = "Recovery.TFrame";
inline constexpr const char* PANED = "Recovery.TPanedwindow";
inline constexpr const char* CARD = "Recovery.Card.TFrame";
inline constexpr const char* LABEL = "Recovery.TLabel";
inline constexpr const char* MUTED = "Recovery.Muted.TLabel";
inline constexpr const char* STATUS = "Recovery.Status.TLabel";
inline constexpr const char* HEADING = "Recovery.Heading.TLabel";
inline constexpr const char* TITLE = "Recovery.Title.TLabel";
inline constexpr const char* INTRO = "Recovery.Intro.TLabel";
inline constexpr const char* EYEBROW = "Recovery.Eyebrow.TLabel";
inline constexpr const char* BUTTON = "Recovery.TButton";
inline constexpr const char* PRIMARY = "Recovery.Primary.TButton";
inline constexpr const char* CHECKBUTTON = "Recovery.TCheckbutton";
inline constexpr const char* ENTRY = "Recovery.TEntry";
inline constexpr const char* TREEVIEW = "Recovery.Treeview";
inline constexpr const char* TREEVIEW_HEADING = "Recovery.Treeview.Heading";
inline constexpr const char* VERTICAL_SCROLLBAR = "Recovery.Vertical.TScrollbar";
inline constexpr const char* HORIZONTAL_SCROLLBAR = "Recovery.Horizontal.TScrollbar";
// Not named by the recovery design; named here so the sheet can reach them.
inline constexpr const char* WINDOW = "Recovery.Window";
inline constexpr const char* CANVAS = "Recovery.Canvas";
inline constexpr const char* LISTBOX = "Recovery.Listbox";
// A borderless frame inside a card, in the card's colour.
inline constexpr const char* INNER = "Recovery.Inner.TFrame";
// A problem with a field's value, under the field.
inline constexpr const char* WARNING = "Recovery.Warning.TLabel";
// The status bar at the foot of the window, its sentence, its icon and its progress.
inline constexpr const char* STATUS_BAR = "Recovery.StatusBar.TFrame";
inline constexpr const char* STATUS_BAR_TEXT = "Recovery.StatusBar.TLabel";
inline constexpr const char* STATUS_BAR_ICON = "Recovery.StatusBar.Icon.TLabel";
inline constexpr const char* PROGRESS = "Recovery.Horizontal.TProgressbar";
}  // namespace style

// The dynamic properties the style sheet selects on: a scroll bar with nothing to
// scroll ("true"), and the kind of the status bar's sentence ("working", "done" or
// "refused").
inline constexpr const char* IDLE_PROPERTY = "idle";
inline constexpr const char* KIND_PROPERTY = "kind";

struct Fonts {
  QFont body;     // a copy of the default font
  QFont heading;  // bold, two units larger
  QFont title;    // bold, ten units larger
};

// The fonts built from the toolkit's default font `base`. Larger adds to a point
// size, or to a pixel size for a font sized in pixels.
[[nodiscard]] Fonts make_fonts(const QFont& base);

// The height of a workspace table row: the larger of 26 pixels and the body font's
// line spacing plus 10.
[[nodiscard]] int table_row_height(const QFont& body);

// Window, base, text, button and highlight roles from `colors`, with muted text
// for disabled widgets.
[[nodiscard]] QPalette make_palette(const app::Palette& colors);

// The one style sheet of the window: every named style, its states in order of
// precedence, the workspace table's heading and the conversation list.
[[nodiscard]] QString style_sheet(const app::Palette& colors, const Fonts& fonts);

// Sets a dynamic property that the style sheet selects on, and restyles `widget`
// when it changed.
void set_style_property(QWidget* widget, const char* name, const QString& value);

// Marks `bar` idle while it has nothing to scroll, from now on.
void mark_idle_scroll_bar(QScrollBar* bar);

}  // namespace corvane::gui
