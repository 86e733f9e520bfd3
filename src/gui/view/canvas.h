// The scrolling canvas that holds the window's page: the page always takes the
// canvas's width, and its height is what its content needs at that width (at
// least the visible height), so the page wraps to the window and scrolls
// vertically.
//
// Qt's own resizable scroll area sizes the page from size hints, which do not
// account for word-wrapped labels; this one asks the page's layout for its height
// at the actual width whenever either changes.
//
// The canvas itself takes no keyboard focus: Tab moves between the page's
// controls only.
#pragma once

#include <QScrollArea>

namespace corvane::gui {

class Canvas : public QScrollArea {
 public:
  explicit Canvas(QWidget* parent);

  // Places `page` (which must have a layout) in the canvas.
  void set_page(QWidget* page);

  // Scrolls the least that brings `widget_on_page` into view with
  // `margin` pixels around it, never past its top: for a part of the page that
  // has just appeared. The page otherwise moves only when the person scrolls.
  void bring_into_view(QWidget* widget_on_page, int margin);

  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fit_page();
};

}  // namespace corvane::gui
