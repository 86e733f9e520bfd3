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
  setWidgetResizable(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Always shown, so that the page's width never depends on its height.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  verticalScrollBar()->setObjectName(style::VERTICAL_SCROLLBAR);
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
