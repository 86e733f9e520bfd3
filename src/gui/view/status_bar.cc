/*
 * Lays out a horizontal strip holding an icon, a sentence, a progress text and a progress bar, and
 * keeps the last kind in kind_ for callers to read back. show_status() sets the sentence and draws
 * the icon for its kind. It also tags the sentence with the kind name that the style sheet's
 * property rules match. set_busy() shows or hides the bar, while show_progress() only fills the
 * bar in and shows its text. Both icons are painted at run time from palette colours.
 */
#include "gui/view/status_bar.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProgressBar>

#include "gui/view/qt_text.h"
#include "gui/view/styles.h"

namespace corvane::gui {

namespace {

constexpr int ICON_SIZE = 16;

QColor color(std::string_view value) { return QColor(to_qstring(value)); }

// A warning sign: a triangle in the warning colour with an exclamation mark.
QPixmap warning_sign(const app::Palette& colors) {
  QPixmap pixmap(ICON_SIZE, ICON_SIZE);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath triangle;
  triangle.moveTo(ICON_SIZE / 2.0, 1);
  triangle.lineTo(ICON_SIZE - 1, ICON_SIZE - 1.5);
  triangle.lineTo(1, ICON_SIZE - 1.5);
  triangle.closeSubpath();
  painter.fillPath(triangle, color(colors.warning));
  painter.setPen(QPen(color(colors.card), 2));
  painter.drawLine(QPointF(ICON_SIZE / 2.0, 5.5), QPointF(ICON_SIZE / 2.0, 10));
  painter.drawPoint(QPointF(ICON_SIZE / 2.0, 12.5));
  return pixmap;
}

// A tick in the accent colour.
QPixmap tick(const app::Palette& colors) {
  QPixmap pixmap(ICON_SIZE, ICON_SIZE);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color(colors.accent), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4.5)}));
  return pixmap;
}

const char* kind_name(app::StatusKind kind) {
  switch (kind) {
    case app::StatusKind::Working:
      return "working";
    case app::StatusKind::Refused:
      return "refused";
    case app::StatusKind::Done:
      return "done";
  }
  // A value outside the three named kinds falls out of the switch and is styled as done.
  return "done";
}

}  // namespace

StatusBar::StatusBar(QWidget* parent, const app::Palette& colors)
    : QFrame(parent),
      colors_(colors),
      icon_(new QLabel(this)),
      sentence_(new QLabel(this)),
      progress_(new QProgressBar(this)),
      progress_text_(new QLabel(this)) {
  setObjectName(style::STATUS_BAR);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(20, 8, 20, 8);
  layout->setSpacing(10);
  icon_->setObjectName(style::STATUS_BAR_ICON);
  icon_->setFixedSize(ICON_SIZE, ICON_SIZE);
  sentence_->setObjectName(style::STATUS_BAR_TEXT);
  sentence_->setTextFormat(Qt::PlainText);
  sentence_->setWordWrap(true);
  progress_->setObjectName(style::PROGRESS);
  progress_->setTextVisible(false);
  progress_text_->setObjectName(style::STATUS_BAR_TEXT);
  progress_text_->setTextFormat(Qt::PlainText);
  layout->addWidget(icon_, 0, Qt::AlignVCenter);
  layout->addWidget(sentence_, 1);
  layout->addWidget(progress_text_, 0, Qt::AlignVCenter);
  layout->addWidget(progress_, 0, Qt::AlignVCenter);
  progress_->hide();
  progress_text_->hide();
  // Starting as done with an empty sentence sets the kind property and puts the tick in place
  // before any status arrives.
  show_status({}, app::StatusKind::Done);
}

void StatusBar::show_status(const QString& sentence, app::StatusKind kind) {
  kind_ = kind;
  sentence_->setText(sentence);
  set_style_property(sentence_, KIND_PROPERTY, kind_name(kind));
  switch (kind) {
    case app::StatusKind::Refused:
      icon_->setPixmap(warning_sign(colors_));
      break;
    case app::StatusKind::Done:
      icon_->setPixmap(tick(colors_));
      break;
    case app::StatusKind::Working:
      icon_->clear();
      break;
  }
}

void StatusBar::set_busy(bool busy) {
  // A range of 0 to 0 makes QProgressBar show its moving busy indicator. Any earlier count and its
  // text are dropped, so a new job starts without the last job's "n of m".
  progress_->setRange(0, 0);
  progress_->setVisible(busy);
  progress_text_->clear();
  progress_text_->setVisible(false);
}

void StatusBar::show_progress(const QString& text, int position, int total) {
  // The bar's visibility is left to set_busy(). With position 3 and total 10 a shown bar is 30%
  // full, and a total of 0 turns it back into the moving indicator.
  progress_->setRange(0, total);
  progress_->setValue(position);
  progress_text_->setText(text);
  progress_text_->setVisible(true);
}

QString StatusBar::sentence() const { return sentence_->text(); }

// isHidden() follows set_busy()'s explicit show or hide even before the window is on screen, where
// isVisible() would report false.
bool StatusBar::busy() const { return !progress_->isHidden(); }

QString StatusBar::progress_text() const { return progress_text_->text(); }

}  // namespace corvane::gui
