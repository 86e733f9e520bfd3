/*
 * Builds the recovery page's widgets and stacks each into its parent's QVBoxLayout through pack().
 * Every parent passed in must therefore already carry a vertical box layout. PageBuilder gives
 * each widget a style:: object name, so the style sheet can pick its look. It ties labels, entries
 * and check boxes to app::Variable values, and appends each entry, button, check box and list it
 * makes to the shared controls vector. card() and plain_frame() make frames that later calls use
 * as parents.
 */
#include "gui/view/page_builder.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "gui/view/key_button.h"

namespace corvane::gui {

namespace {

// Underlines the list's current (keyboard) row, as the conversation list shows it.
class UnderlineCurrentRow : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  // The default option is filled in first. The underline is then added only when the view's
  // current index is this row, so the keyboard row is marked even when it is not selected.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const auto* view = qobject_cast<const QAbstractItemView*>(option->widget);
    if (view != nullptr && view->currentIndex() == index) option->font.setUnderline(true);
  }
};

// Gives null when the parent has no layout, or has one that is not a QVBoxLayout. pack() uses the
// result unchecked, so parents must be built with a QVBoxLayout, as card(), row() and
// plain_frame() build theirs.
QVBoxLayout* column_layout(QWidget* parent) { return qobject_cast<QVBoxLayout*>(parent->layout()); }

}  // namespace

void pack(QWidget* parent, QWidget* widget, const Packing& packing) {
  QVBoxLayout* layout = column_layout(parent);
  // Spacing is added only for positive amounts. A widget whose fill is false is aligned left, so
  // the layout keeps it at its own width instead of stretching it across.
  if (packing.above > 0) layout->addSpacing(packing.above);
  layout->addWidget(widget, packing.stretch, packing.fill ? Qt::Alignment() : Qt::AlignLeft);
  if (packing.below > 0) layout->addSpacing(packing.below);
}

QFrame* plain_frame(QWidget* parent, int margin) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(style::FRAME);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->setSpacing(0);
  return frame;
}

QLabel* PageBuilder::text(QWidget* parent, std::string_view text,
                          app::Variable<std::string>* variable, const char* style_name) {
  auto* label = new QLabel(parent);
  label->setObjectName(style_name);
  // With plain text, tag-like characters in a value are shown as written and never read as rich
  // text.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setIndent(0);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  if (variable != nullptr) {
    label->setText(to_qstring(variable->get()));
    variable->watch([label](const std::string& value) { label->setText(to_qstring(value)); });
  } else {
    label->setText(to_qstring(text));
  }
  pack(parent, label, {.above = 4, .below = 4});
  return label;
}

QFrame* PageBuilder::card(QWidget* parent, std::string_view heading) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(style::CARD);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(0);
  pack(parent, frame, {.above = 12});
  // The frame's layout has to exist before this call, because text() packs the heading into the
  // frame through pack().
  text(frame, heading, nullptr, style::HEADING);
  return frame;
}

QLineEdit* PageBuilder::row(QWidget* parent, std::string_view label,
                            app::Variable<std::string>& variable) {
  auto* holder = new QFrame(parent);
  holder->setObjectName(style::INNER);
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  text(holder, label);
  auto* entry = new QLineEdit(holder);
  entry->setObjectName(style::ENTRY);
  entry->setText(to_qstring(variable.get()));
  layout->addWidget(entry);
  // textEdited fires for the person's typing but not for setText(). The watcher below can
  // therefore write into the entry without the value being sent back into the variable.
  QObject::connect(entry, &QLineEdit::textEdited,
                   [&variable](const QString& value) { variable.set(from_qstring(value)); });
  variable.watch([entry](const std::string& value) {
    const QString shown = to_qstring(value);
    // Identical text is skipped, because setText() moves the cursor to the end. Re-setting the
    // text the person has just typed would make the cursor jump while they edit.
    if (entry->text() != shown) entry->setText(shown);
  });
  pack(parent, holder, {.below = 6});
  controls_.push_back(entry);
  return entry;
}

QPushButton* PageBuilder::button(std::string_view label, std::function<void()> command,
                                 QWidget* parent, bool primary) {
  auto* push = new KeyButton(to_qstring(label), parent);
  push->setObjectName(primary ? style::PRIMARY : style::BUTTON);
  QObject::connect(push, &QPushButton::clicked, [command = std::move(command)] { command(); });
  pack(parent, push, {.above = 4, .below = 4, .fill = false});
  controls_.push_back(push);
  return push;
}

QCheckBox* PageBuilder::checkbox(QWidget* parent, std::string_view label,
                                 app::Variable<bool>& variable) {
  auto* box = new QCheckBox(to_qstring(label), parent);
  box->setObjectName(style::CHECKBUTTON);
  box->setChecked(variable.get());
  // clicked comes from the person or from click(), never from setChecked(). Syncing the box from
  // the watcher below therefore does not write back into the variable.
  QObject::connect(box, &QCheckBox::clicked, [&variable](bool checked) { variable.set(checked); });
  variable.watch([box](bool value) {
    if (box->isChecked() != value) box->setChecked(value);
  });
  pack(parent, box, {.above = 4, .below = 4, .fill = false});
  controls_.push_back(box);
  return box;
}

QListWidget* PageBuilder::listbox(QWidget* parent, int height) {
  QFrame* frame = plain_frame(parent);
  // The name changes from style::FRAME to style::INNER, so the list's surround takes the card
  // colour instead of the page background.
  frame->setObjectName(style::INNER);
  auto* list = new QListWidget(frame);
  list->setObjectName(style::LISTBOX);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list->verticalScrollBar()->setObjectName(style::VERTICAL_SCROLLBAR);
  list->horizontalScrollBar()->setObjectName(style::HORIZONTAL_SCROLLBAR);
  mark_idle_scroll_bar(list->verticalScrollBar());
  mark_idle_scroll_bar(list->horizontalScrollBar());
  list->setItemDelegate(new UnderlineCurrentRow(list));
  list->setFont(fonts_.body);
  const int rows = height * QFontMetrics(fonts_.body).lineSpacing();
  // The minimum height is `height` rows of the body line spacing plus 18 pixels. For example, 10
  // rows at a spacing of 17 give 170 + 18 = 188 pixels.
  list->setMinimumHeight(rows + 2 * 2 + 14);
  frame->layout()->addWidget(list);
  pack(parent, frame, {.above = 8, .below = 8, .stretch = 1});
  controls_.push_back(list);
  return list;
}

}  // namespace corvane::gui
