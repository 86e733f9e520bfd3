// The helpers that lay out the window's page: labels, cards, entry rows, buttons
// and the conversation list, each packed into its parent's vertical layout the way
// the recovery design places it, with the widgets that are enabled and disabled
// together collected in `controls`.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/variable.h"
#include "gui/view/qt_text.h"
#include "gui/view/styles.h"

class QBoxLayout;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace corvane::gui {

// How a widget sits in its parent's vertical layout.
struct Packing {
  int above = 0;
  int below = 0;
  bool fill = true;  // the whole width; otherwise kept at its own width at the left
  int stretch = 0;   // share of the remaining height
};

// Adds `widget` to the vertical box layout of `parent` with `packing`.
void pack(QWidget* parent, QWidget* widget, const Packing& packing);

class PageBuilder {
 public:
  // `controls` receives every entry, button and list made here; it must outlive
  // this builder.
  PageBuilder(const Fonts& fonts, std::vector<QWidget*>& controls)
      : fonts_(fonts), controls_(controls) {}

  // A word-wrapped, left-justified plain-text label in `style` showing `text`, or
  // the value of `variable` (kept up to date) when one is given; 4 pixels above
  // and below.
  QLabel* text(QWidget* parent, std::string_view text,
               app::Variable<std::string>* variable = nullptr,
               const char* style_name = style::LABEL);
  // A card frame with 16 pixels of padding and its heading, 12 pixels above.
  QFrame* card(QWidget* parent, std::string_view heading);
  // A plain label and an entry field bound to `variable` under it, 6 pixels below;
  // the entry joins the controls.
  QLineEdit* row(QWidget* parent, std::string_view label, app::Variable<std::string>& variable);
  // A plain or primary button calling `command`, at the left with 4 pixels above
  // and below; joins the controls.
  QPushButton* button(std::string_view label, std::function<void()> command, QWidget* parent,
                      bool primary);
  // A check box bound to `variable`, at the left with 4 pixels above and below;
  // joins the controls.
  QCheckBox* checkbox(QWidget* parent, std::string_view label, app::Variable<bool>& variable);
  // The conversation list, `height` rows high, filling the remaining width and
  // height with 8 pixels above and below; joins the controls.
  QListWidget* listbox(QWidget* parent, int height);

 private:
  const Fonts& fonts_;
  std::vector<QWidget*>& controls_;
};

// A QFrame in style::FRAME with an empty vertical layout of `margin` pixels.
[[nodiscard]] QFrame* plain_frame(QWidget* parent, int margin = 0);

}  // namespace corvane::gui
