/*
 * Turns an app::Palette and a base font into what Qt applies: three fonts, a QPalette and one
 * style sheet. Each sheet rule selects widgets by object name, using the style:: names that
 * PageBuilder and StatusBar set, so a widget with no such name gets none of the sheet's rules.
 * Rules that also match a dynamic property (the status kind, or a scroll bar's idle mark) take
 * effect only after set_style_property() repolishes the widget. mark_idle_scroll_bar() does this
 * whenever a bar's range changes.
 */
#include "gui/view/styles.h"

#include <QColor>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <array>

namespace corvane::gui {

namespace {

// The scrollbar arrows and the check box tick, compiled in from images.qrc.
constexpr const char* ARROW_IMAGES = ":/corvane/arrow-";
constexpr const char* TICK_IMAGE = ":/corvane/check.xpm";

QFont larger_bold(QFont font, int units) {
  // A font sized in points grows in points, and any other font grows in pixels. For example, a
  // 10-point base with units 2 gives a 12-point bold font.
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() + units);
  } else {
    font.setPixelSize(font.pixelSize() + units);
  }
  font.setBold(true);
  return font;
}

QString qs(std::string_view text) {
  // Palette strings are read as UTF-8.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString css_font(const QFont& font) {
  // A 10.5-point bold font gives "font-size: 10.5pt; font-weight: bold; ". Each piece ends in a
  // space, so pieces can be joined straight onto other declarations.
  const QString size = font.pointSizeF() > 0 ? QString::number(font.pointSizeF()) + "pt"
                                             : QString::number(font.pixelSize()) + "px";
  return QString("font-family: \"%1\"; font-size: %2; font-weight: %3; ")
      .arg(font.family(), size, font.bold() ? "bold" : "normal");
}

// `selector` for widgets of `type` carrying the object name `name`.
QString named(const char* type, const char* name, const QString& rest = {}) {
  // For example, named("QLabel", "n", ":hover") gives QLabel[objectName="n"]:hover.
  return QString("%1[objectName=\"%2\"]%3").arg(type, name, rest);
}

QString rule(const QString& selector, const QString& body) {
  // Bodies are built ending in a space, so the closing brace follows without one being added here.
  return selector + " { " + body + "}\n";
}

QString scrollbar(const char* name, bool vertical, const app::Palette& c) {
  const QString bar = named("QScrollBar", name);
  const QString thickness = vertical ? "width: 14px; " : "height: 14px; ";
  const QString along = vertical ? "height: 14px; " : "width: 14px; ";
  QString sheet;
  // The 14px margin at both ends of the bar leaves room for the arrow buttons, which are placed in
  // the margin by subcontrol-origin. thickness sets the bar's 14px cross size.
  sheet += rule(bar, QString("background: %1; border: 1px solid %1; margin: %2; %3")
                         .arg(qs(c.field), vertical ? "14px 0px" : "0px 14px", thickness));
  sheet += rule(
      bar + "::handle",
      QString("background: %1; min-%2: 24px; ").arg(qs(c.border), vertical ? "height" : "width"));
  sheet += rule(bar + "::handle:hover", QString("background: %1; ").arg(qs(c.selection)));
  // A bar with nothing to scroll shows its trough only.
  const QString idle = named("QScrollBar", name, QString("[%1=\"true\"]").arg(IDLE_PROPERTY));
  // The idle selector adds [property="true"] to the bar's selector. It covers :hover as well, so
  // pointing at an idle bar does not reveal the handle, which takes the trough's own colour.
  sheet += rule(idle + "::handle, " + idle + "::handle:hover",
                QString("background: %1; ").arg(qs(c.field)));
  sheet += rule(bar + "::add-line", QString("background: %1; border: none; %2"
                                            "subcontrol-origin: margin; subcontrol-position: %3; ")
                                        .arg(qs(c.field), along, vertical ? "bottom" : "right"));
  sheet += rule(bar + "::sub-line", QString("background: %1; border: none; %2"
                                            "subcontrol-origin: margin; subcontrol-position: %3; ")
                                        .arg(qs(c.field), along, vertical ? "top" : "left"));
  // The page areas are left transparent, so the bar's field background shows between the handle
  // and the arrows.
  sheet += rule(bar + "::add-page, " + bar + "::sub-page", "background: none; ");
  // Arrows in the text colour (the images are drawn in it).
  for (const char* direction : vertical ? std::array{"up", "down"} : std::array{"left", "right"}) {
    // Each arrow's image is the prefix plus the direction and ".xpm", such as
    // ":/corvane/arrow-up.xpm".
    sheet += rule(bar + "::" + direction + "-arrow",
                  QString("image: url(%1%2.xpm); ").arg(ARROW_IMAGES, direction));
  }
  return sheet;
}

// `color` halfway towards the card's colour.
QString dimmed(std::string_view color, const app::Palette& c) {
  const QColor from(qs(color));
  const QColor to(qs(c.card));
  // Each channel is averaged with the card's and rounded down. #000000 against a card of #FFFFFF
  // gives 127 per channel, "#7F7F7F"; toUpper turns QColor's lowercase hex into capitals.
  return QColor((from.red() + to.red()) / 2, (from.green() + to.green()) / 2,
                (from.blue() + to.blue()) / 2)
      .name(QColor::HexRgb)
      .toUpper();
}

// A button style; its states are listed so that the first that applies in the
// design's order is the last rule written (a later rule wins in a style sheet).
QString button(const char* name, std::string_view background, std::string_view text,
               std::string_view active, const app::Palette& c, const QString& font) {
  const QString b = named("QPushButton", name);
  QString sheet;
  // Focus only recolours the base rule's border, and hover and pressed only change the background.
  // A focused button therefore keeps its accent border under the pointer.
  sheet += rule(b, QString("background: %1; color: %2; %3padding: 9px 14px; "
                           "border: 1px solid %4; outline: none; ")
                       .arg(qs(background), qs(text), font, qs(c.border)));
  sheet += rule(b + ":focus", QString("border: 1px solid %1; ").arg(qs(c.accent)));
  sheet += rule(b + ":hover", QString("background: %1; ").arg(qs(active)));
  sheet += rule(b + ":pressed", QString("background: %1; ").arg(qs(c.selection)));
  // Disabled: the card's background, with text and border dimmed halfway into it
  // so that no disabled button looks like an enabled plain one; written last, so
  // that it also wins over the pointer's hover.
  sheet += rule(b + ":disabled", QString("background: %1; color: %2; border: 1px solid %3; ")
                                     .arg(qs(c.card), dimmed(c.muted, c), dimmed(c.border, c)));
  return sheet;
}

}  // namespace

Fonts make_fonts(const QFont& base) {
  // The heading is the base font 2 units larger and bold, and the title is 10 units larger and
  // bold, counted in points or pixels the way the base is sized.
  return Fonts{.body = base, .heading = larger_bold(base, 2), .title = larger_bold(base, 10)};
}

int table_row_height(const QFont& body) {
  // The row height is the body line spacing plus 10, but never under 26. A spacing of 20 gives 30,
  // and a spacing of 14 gives 26.
  return std::max(26, QFontMetrics(body).lineSpacing() + 10);
}

QPalette make_palette(const app::Palette& c) {
  QPalette palette;
  const QColor background(qs(c.background));
  const QColor card(qs(c.card));
  const QColor field(qs(c.field));
  const QColor text(qs(c.text));
  const QColor muted(qs(c.muted));
  palette.setColor(QPalette::Window, background);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, field);
  palette.setColor(QPalette::AlternateBase, field);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, card);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::ToolTipBase, card);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, muted);
  palette.setColor(QPalette::Highlight, QColor(qs(c.selection)));
  palette.setColor(QPalette::HighlightedText, QColor(qs(app::ON_SELECTION_COLOR)));
  palette.setColor(QPalette::Light, QColor(qs(c.border)));
  palette.setColor(QPalette::Mid, QColor(qs(c.border)));
  palette.setColor(QPalette::Dark, field);
  palette.setColor(QPalette::Shadow, background);
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    // Only the disabled colour group is changed for these text roles, so disabled widgets drawn
    // from the palette fall to the muted colour. The disabled Button role is kept at the card
    // colour.
    palette.setColor(QPalette::Disabled, role, muted);
  }
  palette.setColor(QPalette::Disabled, QPalette::Button, card);
  return palette;
}

QString style_sheet(const app::Palette& c, const Fonts& fonts) {
  const QString body = css_font(fonts.body);
  QString sheet;
  // Rules are appended in order, and where two rules of equal specificity match the same widget
  // state, the later one wins.
  sheet += rule(named("QWidget", style::WINDOW), QString("background: %1; ").arg(qs(c.background)));
  sheet += rule(named("QScrollArea", style::CANVAS),
                QString("background: %1; border: none; ").arg(qs(c.background)));
  sheet += rule(named("QFrame", style::FRAME),
                QString("background: %1; border: none; ").arg(qs(c.background)));
  sheet += rule(named("QSplitter", style::PANED), QString("background: %1; ").arg(qs(c.card)));
  sheet += rule(named("QSplitter", style::PANED, "::handle"),
                QString("background: %1; ").arg(qs(c.card)));
  sheet += rule(named("QFrame", style::CARD),
                QString("background: %1; border: 1px solid %2; ").arg(qs(c.card), qs(c.border)));
  sheet += rule(named("QFrame", style::INNER),
                QString("background: %1; border: none; ").arg(qs(c.card)));

  // Labels: "as Recovery.TLabel" plus their own settings.
  const QString label_base = QString("background: %1; color: %2; border: none; ");
  // label_base's %1 and %2 take each style's background and text colour. Card labels use the card
  // colour, while TITLE, INTRO and EYEBROW use the page background.
  sheet += rule(named("QLabel", style::LABEL), label_base.arg(qs(c.card), qs(c.text)) + body);
  sheet += rule(named("QLabel", style::MUTED), label_base.arg(qs(c.card), qs(c.muted)) + body);
  sheet += rule(named("QLabel", style::STATUS),
                label_base.arg(qs(c.card), qs(c.accent)) + body + "padding: 8px 0px; ");
  sheet += rule(named("QLabel", style::HEADING),
                label_base.arg(qs(c.card), qs(c.text)) + css_font(fonts.heading));
  sheet += rule(named("QLabel", style::TITLE),
                label_base.arg(qs(c.background), qs(c.text)) + css_font(fonts.title));
  sheet +=
      rule(named("QLabel", style::INTRO), label_base.arg(qs(c.background), qs(c.muted)) + body);
  sheet +=
      rule(named("QLabel", style::EYEBROW), label_base.arg(qs(c.background), qs(c.accent)) + body);

  // Plain buttons sit in the card colour and hover to app::HOVER_COLOR. Primary buttons start in
  // the selection colour and hover to c.active. Both carry the body font.
  sheet += button(style::BUTTON, c.card, c.text, app::HOVER_COLOR, c, body);
  sheet += button(style::PRIMARY, c.selection, app::ON_SELECTION_COLOR, c.active, c, body);

  const QString check = named("QCheckBox", style::CHECKBUTTON);
  sheet += rule(
      check,
      QString("background: %1; color: %2; spacing: 8px; ").arg(qs(c.card), qs(c.muted)) + body);
  sheet +=
      rule(check + ":hover", QString("background: %1; color: %2; ").arg(qs(c.card), qs(c.text)));
  // Written after :hover, so a disabled box under the pointer keeps the muted colour.
  sheet += rule(check + ":disabled", QString("color: %1; ").arg(qs(c.muted)));
  // The box itself is not a named style; drawn in the field colours so it shows
  // on the card, filled with the selection colour when ticked.
  sheet += rule(check + "::indicator", QString("width: 13px; height: 13px; background: %1; "
                                               "border: 1px solid %2; ")
                                           .arg(qs(c.field), qs(c.border)));
  // A ticked box draws the tick image over the selection colour, and its border turns to the
  // accent colour.
  sheet += rule(check + "::indicator:checked",
                QString("background: %1; border: 1px solid %2; image: url(%3); ")
                    .arg(qs(c.selection), qs(c.accent), TICK_IMAGE));
  // A disabled box's border is dimmed halfway into the card colour, as a disabled button's border
  // is.
  sheet += rule(check + "::indicator:disabled",
                QString("border: 1px solid %1; ").arg(dimmed(c.border, c)));

  const QString entry = named("QLineEdit", style::ENTRY);
  sheet += rule(entry, QString("background: %1; color: %2; padding: 8px; border: 1px solid %3; "
                               "selection-background-color: %4; selection-color: %5; ")
                               .arg(qs(c.field), qs(c.text), qs(c.border), qs(c.selection),
                                    qs(app::ON_SELECTION_COLOR)) +
                           body);
  // Focus changes only the border's colour and keeps its 1px width, so the entry does not change
  // size.
  sheet += rule(entry + ":focus", QString("border: 1px solid %1; ").arg(qs(c.accent)));
  sheet += rule(entry + ":disabled",
                QString("background: %1; color: %2; ").arg(qs(c.card), qs(c.muted)));

  const QString tree = named("QTreeWidget", style::TREEVIEW);
  sheet += rule(tree, QString("background: %1; color: %2; border: 1px solid %3; outline: none; ")
                              .arg(qs(c.field), qs(c.text), qs(c.border)) +
                          body);
  // Tree items drop their border and get 4px of side padding. Selected items use the same
  // selection colours as the list.
  sheet += rule(tree + "::item", "border: none; padding: 0px 4px; ");
  sheet += rule(
      tree + "::item:selected",
      QString("background: %1; color: %2; ").arg(qs(c.selection), qs(app::ON_SELECTION_COLOR)));
  const QString heading = named("QHeaderView", style::TREEVIEW_HEADING);
  sheet += rule(heading, QString("background: %1; border: none; ").arg(qs(c.card)));
  sheet += rule(heading + "::section", QString("background: %1; color: %2; padding: 7px 8px; "
                                               "border: none; ")
                                               .arg(qs(c.card), qs(c.text)) +
                                           body);
  sheet += rule(heading + "::section:hover", QString("background: %1; ").arg(qs(app::HOVER_COLOR)));

  const QString list = named("QListWidget", style::LISTBOX);
  sheet += rule(list, QString("background: %1; color: %2; border: 2px solid %3; outline: none; ")
                              .arg(qs(c.field), qs(c.text), qs(c.border)) +
                          body);
  // The focused border keeps the list's 2px width, so focusing the list does not shift its
  // contents.
  sheet += rule(list + ":focus", QString("border: 2px solid %1; ").arg(qs(c.accent)));
  sheet += rule(
      list + "::item:selected",
      QString("background: %1; color: %2; ").arg(qs(c.selection), qs(app::ON_SELECTION_COLOR)));
  sheet += rule(list + ":disabled", QString("color: %1; ").arg(qs(c.muted)));

  // A problem under a field, and the status bar at the window's foot.
  sheet += rule(named("QLabel", style::WARNING),
                label_base.arg(qs(c.card), qs(c.warning)) + body + "padding: 0px 0px 6px 0px; ");
  sheet += rule(named("QFrame", style::STATUS_BAR),
                QString("background: %1; border: none; border-top: 1px solid %2; ")
                    .arg(qs(c.card), qs(c.border)));
  const QString status_text = named("QLabel", style::STATUS_BAR_TEXT);
  sheet += rule(status_text, label_base.arg(qs(c.card), qs(c.text)) + body);
  // These values match kind_name() in status_bar.cc. "done" has no rule, so a finished sentence
  // keeps the base text colour. The progress text never gets the property, so it always keeps that
  // colour too.
  sheet += rule(status_text + QString("[%1=\"working\"]").arg(KIND_PROPERTY),
                QString("color: %1; ").arg(qs(c.accent)));
  sheet += rule(status_text + QString("[%1=\"refused\"]").arg(KIND_PROPERTY),
                QString("color: %1; ").arg(qs(c.warning)));
  sheet += rule(named("QLabel", style::STATUS_BAR_ICON),
                QString("background: %1; border: none; ").arg(qs(c.card)));
  const QString progress = named("QProgressBar", style::PROGRESS);
  // An equal min-width and max-width fix the bar at 160 pixels wide, and max-height keeps it to a
  // thin strip.
  sheet += rule(progress, QString("background: %1; border: 1px solid %2; max-height: 8px; "
                                  "min-width: 160px; max-width: 160px; ")
                              .arg(qs(c.field), qs(c.border)));
  sheet += rule(progress + "::chunk", QString("background: %1; ").arg(qs(c.selection)));

  // These rules match only bars given these object names, as listbox() names its two bars.
  sheet += scrollbar(style::VERTICAL_SCROLLBAR, true, c);
  sheet += scrollbar(style::HORIZONTAL_SCROLLBAR, false, c);
  return sheet;
}

void set_style_property(QWidget* widget, const char* name, const QString& value) {
  // An unchanged value returns early, which avoids a repolish for repeated calls such as a
  // rangeChanged that leaves a bar idle.
  if (widget->property(name).toString() == value) return;
  widget->setProperty(name, value);
  // Qt does not re-evaluate property selectors on setProperty() alone. Unpolishing and then
  // polishing reapplies the sheet, and update() repaints the widget.
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

void mark_idle_scroll_bar(QScrollBar* bar) {
  const auto mark = [bar](int minimum, int maximum) {
    set_style_property(bar, IDLE_PROPERTY, maximum > minimum ? "false" : "true");
  };
  // The bar is marked at once for its current range, then again on each rangeChanged. A range of 0
  // to 0 sets "true", and 0 to 120 sets "false".
  mark(bar->minimum(), bar->maximum());
  // The bar is the connection's context, so the connection ends when the bar is destroyed.
  QObject::connect(bar, &QScrollBar::rangeChanged, bar, mark);
}

}  // namespace corvane::gui
