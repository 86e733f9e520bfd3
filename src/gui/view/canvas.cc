#include "gui/view/canvas.h"

#include <QEvent>
#include <QLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>

#include "gui/view/styles.h"

namespace corvane::gui {

Canvas::Canvas(QWidget* parent) : QScrollArea(parent) {
  setObjectName(style::CANVAS);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  setWidgetResizable(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Always shown, so that the page's width never depends on its height.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  verticalScrollBar()->setObjectName(style::VERTICAL_SCROLLBAR);
  mark_idle_scroll_bar(verticalScrollBar());
}

void Canvas::set_page(QWidget* page) {
  setWidget(page);
  page->installEventFilter(this);
  fit_page();
}

bool Canvas::eventFilter(QObject* watched, QEvent* event) {
  // A layout request follows every change of what the page holds (a label's new
  // text, the panel shown).
  if (watched == widget() && event->type() == QEvent::LayoutRequest) fit_page();
  return QScrollArea::eventFilter(watched, event);
}

void Canvas::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  fit_page();
}

void Canvas::bring_into_view(QWidget* widget_on_page, int margin) {
  QWidget* page = widget();
  if (page == nullptr || page->layout() == nullptr || !page->isAncestorOf(widget_on_page)) return;
  // The page's geometry as it is now, not at the next layout pass.
  page->layout()->activate();
  fit_page();
  QScrollBar* bar = verticalScrollBar();
  const int y = widget_on_page->mapTo(page, QPoint(0, 0)).y();
  const int top = std::max(0, y - margin);
  const int bottom = y + widget_on_page->height() + margin;
  const int shown_bottom = bar->value() + viewport()->height();
  if (bottom <= shown_bottom) return;
  bar->setValue(std::min(top, bottom - viewport()->height()));
}

void Canvas::fit_page() {
  QWidget* page = widget();
  if (page == nullptr || page->layout() == nullptr) return;
  QLayout* layout = page->layout();
  const int width = viewport()->width();
  const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                 : layout->totalSizeHint().height();
  const int height = std::max({needed, layout->totalMinimumSize().height(), viewport()->height()});
  if (page->size() != QSize(width, height)) page->resize(width, height);
}

}  // namespace corvane::gui
