/*
 * Implements the workspace table as a QFrame around a QTreeWidget used as a flat, single-selection
 * list whose columns, headings, widths and alignments come from app::WORKSPACE_COLUMNS. Rows are
 * inserted, tagged with a text colour, read and removed by index. An event filter on the tree and
 * its viewport swallows input while the frame is disabled and refits the columns whenever the
 * viewport is resized. Every selection change flows from the selection model into
 * selection_reported(), which compares it with known_ and then calls the handler, ignores it, or
 * puts known_ back while disabled. quiet_ silences the reports that removals and restores cause
 * themselves.
 */
#include "gui/view/workspace_table.h"

#include <QBrush>
#include <QColor>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <algorithm>
#include <memory>

#include "gui/view/qt_text.h"
#include "gui/view/styles.h"

namespace corvane::gui {

namespace {

// The row's tag lives in column 0 under the first user role, apart from the text and display
// roles.
constexpr int TAG_ROLE = Qt::UserRole;

// Right-aligned columns get AlignRight and every other column gets AlignLeft; all cells are
// centred vertically.
Qt::Alignment cell_alignment(const app::Column& column) {
  return (column.alignment == app::CellAlignment::Right ? Qt::AlignRight : Qt::AlignLeft) |
         Qt::AlignVCenter;
}

}  // namespace

WorkspaceTable::WorkspaceTable(QWidget* parent, int row_height, int height_rows)
    : QFrame(parent), tree_(new QTreeWidget(this)), row_height_(row_height) {
  // In the card's colour: the space above and below the table belongs to the card.
  setObjectName(style::INNER);
  auto* grid = new QGridLayout(this);
  // The 8-pixel top and bottom margins are the card-coloured space above and below the tree.
  grid->setContentsMargins(0, 8, 0, 8);
  grid->setSpacing(0);
  grid->addWidget(tree_, 0, 0);
  grid->setRowStretch(0, 1);
  grid->setColumnStretch(0, 1);

  tree_->setObjectName(style::TREEVIEW);
  tree_->setColumnCount(static_cast<int>(app::WORKSPACE_COLUMN_COUNT));
  tree_->setRootIsDecorated(false);
  tree_->setIndentation(0);
  tree_->setItemsExpandable(false);
  tree_->setUniformRowHeights(true);
  tree_->setAllColumnsShowFocus(true);
  tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // The vertical bar stays present even with few rows; mark_idle_scroll_bar below lets the sheet
  // style it while it has nothing to scroll.
  tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Qt's as-needed policy is the design's rule: shown while part of the rows is
  // out of view sideways, removed from the layout otherwise.
  tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tree_->verticalScrollBar()->setObjectName(style::VERTICAL_SCROLLBAR);
  tree_->horizontalScrollBar()->setObjectName(style::HORIZONTAL_SCROLLBAR);
  mark_idle_scroll_bar(tree_->verticalScrollBar());

  QHeaderView* header = tree_->header();
  header->setObjectName(style::TREEVIEW_HEADING);
  header->setStretchLastSection(false);
  header->setSectionsMovable(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Starts from the first column's minimum and keeps the smallest of all columns, so the header
  // lets every column shrink to its own minimum.
  int smallest = app::WORKSPACE_COLUMNS[0].min_width;
  QStringList headings;
  for (const app::Column& column : app::WORKSPACE_COLUMNS) {
    headings << to_qstring(column.name);
    smallest = std::min(smallest, column.min_width);
  }
  tree_->setHeaderLabels(headings);
  header->setMinimumSectionSize(smallest);
  for (int i = 0; i < static_cast<int>(app::WORKSPACE_COLUMN_COUNT); ++i) {
    // Fixed mode stops the user from dragging the sections; fit_columns() alone sets their widths.
    header->setSectionResizeMode(i, QHeaderView::Fixed);
    header->resizeSection(i, app::WORKSPACE_COLUMNS[static_cast<std::size_t>(i)].width);
  }

  // The heading is one line of the font plus 7 pixels of padding above and below plus 2; with a
  // line spacing of 17 that is 33, so five 26-pixel rows and a 1-pixel frame give a minimum of 33
  // + 130 + 2 = 165.
  const int heading_height = QFontMetrics(font()).lineSpacing() + 2 * 7 + 2;
  tree_->setMinimumHeight(heading_height + height_rows * row_height_ + 2 * tree_->frameWidth());

  // The tree is watched for key presses, and its viewport for mouse presses and resizes.
  tree_->installEventFilter(this);
  tree_->viewport()->installEventFilter(this);
  // The lambda drops the selection arguments; selection_reported() reads the current selection
  // itself.
  connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { selection_reported(); });
}

void WorkspaceTable::on_selection_change(std::function<void()> handler) {
  handler_ = std::move(handler);
}

// Scans every top-level item in order, so the result is ascending.
std::vector<int> WorkspaceTable::curselection() const {
  std::vector<int> rows;
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    if (tree_->topLevelItem(i)->isSelected()) rows.push_back(i);
  }
  return rows;
}

int WorkspaceTable::size() const { return tree_->topLevelItemCount(); }

int WorkspaceTable::insert(int index, const Cells& cells) {
  const int count = tree_->topLevelItemCount();
  // END and indices past the end append; any other negative index is clamped to 0. With 3 rows,
  // index 7 gives 3 and index -5 gives 0.
  const int position = (index == END || index > count) ? count : std::max(index, 0);
  auto item = std::make_unique<QTreeWidgetItem>();
  for (int i = 0; i < static_cast<int>(app::WORKSPACE_COLUMN_COUNT); ++i) {
    const auto column = static_cast<std::size_t>(i);
    item->setText(i, cells[column]);
    item->setTextAlignment(i, cell_alignment(app::WORKSPACE_COLUMNS[column]));
  }
  // The size hint on column 0 sets the row's height to row_height_.
  item->setSizeHint(0, QSize(0, row_height_));
  // The tree owns the item once it is inserted, so the unique_ptr lets go of it.
  tree_->insertTopLevelItem(position, item.release());
  return position;
}

void WorkspaceTable::itemconfig(int index, std::string_view color) {
  QTreeWidgetItem* item = tree_->topLevelItem(index);
  if (item == nullptr) return;
  const QBrush brush{QColor(to_qstring(color))};
  for (int i = 0; i < static_cast<int>(app::WORKSPACE_COLUMN_COUNT); ++i)
    item->setForeground(i, brush);
  // A later call overwrites the tag, so a row carries at most one.
  item->setData(0, TAG_ROLE, QString("foreground-") + to_qstring(color));
}

QString WorkspaceTable::tag(int index) const {
  const QTreeWidgetItem* item = tree_->topLevelItem(index);
  return item == nullptr ? QString() : item->data(0, TAG_ROLE).toString();
}

WorkspaceTable::Cells WorkspaceTable::row(int index) const {
  Cells cells;
  const QTreeWidgetItem* item = tree_->topLevelItem(index);
  for (int i = 0; i < static_cast<int>(app::WORKSPACE_COLUMN_COUNT); ++i) {
    // The item pointer is used unchecked, so the caller must pass an existing row.
    cells[static_cast<std::size_t>(i)] = item->text(i);
  }
  return cells;
}

void WorkspaceTable::remove_rows(int first, int last) {
  const int count = tree_->topLevelItemCount();
  // END or a too-large last clamps to the final row; on an empty table end is -1 and nothing is
  // removed.
  const int end = (last == END || last >= count) ? count - 1 : last;
  const int begin = std::max(first, 0);
  // Removing selected items raises selection reports; quiet_ keeps them from reaching the handler.
  quiet_ = true;
  // Going from the back keeps the indices still to be removed valid.
  for (int i = end; i >= begin; --i) {
    // takeTopLevelItem hands the item over; the unique_ptr deletes it at the end of each pass.
    const std::unique_ptr<QTreeWidgetItem> removed(tree_->takeTopLevelItem(i));
  }
  quiet_ = false;
  // Rows below the removed ones shift up. With row 4 selected, removing rows 1 to 2 leaves known_
  // as {2}.
  known_ = curselection();
}

void WorkspaceTable::selection_set(int index) {
  if (!isEnabled() || index < 0 || index >= tree_->topLevelItemCount()) return;
  const QModelIndex target = tree_->model()->index(index, 0);
  // Clears every other selection and selects the whole row; the resulting report reaches the
  // handler only if the selection differs from known_.
  tree_->selectionModel()->setCurrentIndex(
      target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void WorkspaceTable::selection_clear(int first, int last) {
  if (!isEnabled()) return;
  const int count = tree_->topLevelItemCount();
  const int end = (last == END || last >= count) ? count - 1 : last;
  // Each deselection is reported through selection_reported(), which calls the handler once the
  // selection differs from known_.
  for (int i = std::max(first, 0); i <= end; ++i) tree_->topLevelItem(i)->setSelected(false);
}

bool WorkspaceTable::eventFilter(QObject* watched, QEvent* event) {
  // While disabled, every key press and every left-button press is swallowed; other buttons and
  // events pass on.
  if (!isEnabled()) {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress) return true;
    if (type == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      return true;
    }
  }
  // The base filter still runs, so the resize reaches the viewport after the widths are refitted.
  if (watched == tree_->viewport() && event->type() == QEvent::Resize) fit_columns();
  return QFrame::eventFilter(watched, event);
}

void WorkspaceTable::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    // While disabled the view itself selects nothing.
    tree_->setSelectionMode(isEnabled() ? QAbstractItemView::SingleSelection
                                        : QAbstractItemView::NoSelection);
  }
  QFrame::changeEvent(event);
}

void WorkspaceTable::selection_reported() {
  // Reports caused by remove_rows() or restore() are not passed on.
  if (quiet_) return;
  const std::vector<int> current = curselection();
  if (!isEnabled()) {
    // Rule 2: the known selection is put back and the handler is not called; restore() silences
    // its own report.
    if (current != known_) restore(known_);
    return;
  }
  if (current == known_) return;
  known_ = current;
  if (handler_) handler_();
}

void WorkspaceTable::restore(const std::vector<int>& rows) {
  quiet_ = true;
  // ClearAndSelect replaces the whole selection with the known rows, and Rows widens each index to
  // its full row.
  QItemSelection selection;
  for (const int row : rows) {
    const QModelIndex index = tree_->model()->index(row, 0);
    selection.select(index, index);
  }
  tree_->selectionModel()->select(selection,
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  quiet_ = false;
}

void WorkspaceTable::fit_columns() {
  // Computes one width per column from the viewport's current width.
  const std::array<int, app::WORKSPACE_COLUMN_COUNT> widths =
      app::fit_column_widths(tree_->viewport()->width());
  for (int i = 0; i < static_cast<int>(app::WORKSPACE_COLUMN_COUNT); ++i) {
    tree_->header()->resizeSection(i, widths[static_cast<std::size_t>(i)]);
  }
}

}  // namespace corvane::gui
