// The workspace table adapter on its own, driven with real mouse and key events.
#include "gui/view/workspace_table.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "gui/view/styles.h"
#include "window_harness.h"

namespace corvane::gui {
namespace {

using testing::qstr;
using testing::wait_until;

// A host widget holds one WorkspaceTable in a layout and is shown before the rows go in; handled_
// counts every call of the selection handler.
class WorkspaceTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&host_);
    table_ = new WorkspaceTable(&host_, 26);
    layout->addWidget(table_);
    // The three inserts below must not call the handler: every test expects the first click to
    // bring handled_ to exactly 1.
    table_->on_selection_change([this] { ++handled_; });
    host_.resize(1000, 400);
    host_.show();
    // Tests that use geometry (section sizes, visualItemRect) need a really exposed window; an
    // ASSERT failing in SetUp skips the test body.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
    for (const char* name : {"alpha", "beta", "gamma"}) {
      // END appends, giving alpha, beta and gamma at rows 0, 1 and 2.
      table_->insert(WorkspaceTable::END, {name, "Recovery candidate", "2", "1500", "1"});
    }
  }

  [[nodiscard]] QTreeWidget& tree() { return table_->widget(); }

  // Clicks the centre of the row's rectangle on the viewport, where the tree takes mouse input, so
  // the click passes through the table's event filter.
  void click_row(int row) {
    const QRect cell = tree().visualItemRect(tree().topLevelItem(row));
    QTest::mouseClick(tree().viewport(), Qt::LeftButton, {}, cell.center());
  }

  // Selects through the selection model directly, past both the input paths and the table's own
  // methods, to check how the table answers a change it did not start.
  void select_behind_the_tables_back(int row) {
    const QModelIndex index = tree().model()->index(row, 0);
    tree().selectionModel()->select(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  QWidget host_;
  WorkspaceTable* table_ = nullptr;
  int handled_ = 0;
};

TEST_F(WorkspaceTableTest, HasTheFiveColumnsWithLeftHeadingsAndAlignedCells) {
  QTreeWidgetItem* header = tree().headerItem();
  ASSERT_EQ(tree().columnCount(), 5);
  const char* names[] = {"Workspace", "Status", "Conversations", "Largest history", "Flagged"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(header->text(i), names[i]);
  EXPECT_TRUE(tree().header()->defaultAlignment() & Qt::AlignLeft);
  EXPECT_FALSE(tree().rootIsDecorated());
  EXPECT_EQ(tree().selectionMode(), QAbstractItemView::SingleSelection);
  QTreeWidgetItem* item = tree().topLevelItem(0);
  EXPECT_TRUE(Qt::Alignment(item->textAlignment(0)) & Qt::AlignLeft);
  EXPECT_TRUE(Qt::Alignment(item->textAlignment(1)) & Qt::AlignLeft);
  for (int i = 2; i < 5; ++i) EXPECT_TRUE(Qt::Alignment(item->textAlignment(i)) & Qt::AlignRight);
  EXPECT_EQ(tree().objectName(), style::TREEVIEW);
  EXPECT_EQ(tree().header()->objectName(), style::TREEVIEW_HEADING);
}

// Columns 2 to 4 keep 125 + 135 + 80 = 340 pixels, and the first two columns share the rest, so
// the header exactly fills the viewport.
TEST_F(WorkspaceTableTest, WideTablesStretchTheFirstTwoColumnsWithoutSidewaysScrolling) {
  const int available = tree().viewport()->width();
  ASSERT_GT(available, 770);
  QHeaderView* header = tree().header();
  EXPECT_EQ(header->sectionSize(2), 125);
  EXPECT_EQ(header->sectionSize(3), 135);
  EXPECT_EQ(header->sectionSize(4), 80);
  EXPECT_EQ(header->length(), available);
  EXPECT_FALSE(tree().horizontalScrollBar()->isVisible());
}

// At width 500 the first two columns stop at 160 and 150, so 160 + 150 + 340 = 650 pixels overflow
// a viewport below 500; the waits are needed because the relayout happens through events.
TEST_F(WorkspaceTableTest, NarrowTablesKeepMinimumWidthsAndShowTheSidewaysScrollbar) {
  host_.resize(500, 400);
  ASSERT_TRUE(wait_until([this] { return tree().horizontalScrollBar()->isVisible(); }, 5000));
  QHeaderView* header = tree().header();
  EXPECT_EQ(header->sectionSize(0), 160);
  EXPECT_EQ(header->sectionSize(1), 150);
  host_.resize(1000, 400);
  EXPECT_TRUE(wait_until([this] { return !tree().horizontalScrollBar()->isVisible(); }, 5000));
}

// insert() returns the row it landed on, and 99 past the end lands at the end (row 4);
// itemconfig() replaces the one tag instead of adding one, and colours the row's cells.
TEST_F(WorkspaceTableTest, InsertItemconfigAndCurselection) {
  EXPECT_EQ(table_->size(), 3);
  EXPECT_EQ(table_->insert(1, {"first", "Status", "1", "2", "3"}), 1);
  EXPECT_EQ(table_->row(1)[0], "first");
  EXPECT_EQ(table_->insert(99, {"last", "Status", "1", "2", "3"}), 4);
  table_->itemconfig(0, "#C4B5FD");
  EXPECT_EQ(table_->tag(0), "foreground-#C4B5FD");
  EXPECT_EQ(tree().topLevelItem(0)->foreground(3).color(), QColor("#C4B5FD"));
  table_->itemconfig(0, "#B5BFD6");
  EXPECT_EQ(table_->tag(0), "foreground-#B5BFD6") << "a row has a single tag";
  EXPECT_TRUE(table_->tag(1).isEmpty());
  EXPECT_TRUE(table_->curselection().empty());
}

// A Down key moves the selection to the next row and counts as a second change, like a click.
TEST_F(WorkspaceTableTest, AClickWhileEnabledSelectsAndCallsTheHandlerOnce) {
  click_row(1);
  EXPECT_EQ(table_->curselection(), std::vector<int>{1});
  EXPECT_EQ(table_->known_selection(), std::vector<int>{1});
  EXPECT_EQ(handled_, 1);
  QTest::keyClick(&tree(), Qt::Key_Down);
  EXPECT_EQ(table_->curselection(), std::vector<int>{2});
  EXPECT_EQ(handled_, 2);
}

// Clicking the selected row again and an empty selectionChanged report both leave the selection
// equal to the known one, so the handler does not run.
TEST_F(WorkspaceTableTest, ASelectionEqualToTheKnownOneIsIgnored) {
  click_row(1);
  ASSERT_EQ(handled_, 1);
  click_row(1);
  // A selection report that changes nothing, as the toolkit may send one.
  emit tree().selectionModel()->selectionChanged(QItemSelection(), QItemSelection());
  EXPECT_EQ(handled_, 1);
}

// While disabled, input to both the tree and its viewport is dropped; `0 + 1` is the first click's
// count, which stays unchanged until the table is enabled again.
TEST_F(WorkspaceTableTest, WhileDisabledClicksAndKeysAreSwallowed) {
  click_row(0);
  ASSERT_EQ(handled_, 1);
  table_->configure(false);
  EXPECT_EQ(table_->state(), "disabled");
  click_row(2);
  QTest::keyClick(&tree(), Qt::Key_Down);
  QTest::keyClick(tree().viewport(), Qt::Key_End);
  EXPECT_EQ(table_->curselection(), std::vector<int>{0});
  EXPECT_EQ(handled_, 0 + 1);
  table_->configure(true);
  EXPECT_EQ(table_->state(), "normal");
  click_row(2);
  EXPECT_EQ(handled_, 2);
}

// A true result from eventFilter means the event was consumed: a left press and a key are eaten
// while disabled, a right press passes, and after enabling the left press passes too.
TEST_F(WorkspaceTableTest, TheFilterItselfSwallowsInputWhileDisabled) {
  table_->configure(false);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  EXPECT_TRUE(table_->eventFilter(tree().viewport(), &press));
  EXPECT_TRUE(table_->eventFilter(&tree(), &key));
  QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  EXPECT_FALSE(table_->eventFilter(tree().viewport(), &right));
  table_->configure(true);
  EXPECT_FALSE(table_->eventFilter(tree().viewport(), &press));
}

// A selection changed behind the table's back while disabled, including a full clear, is put back
// to the known row 1 without telling the handler.
TEST_F(WorkspaceTableTest, WhileDisabledTheKnownSelectionIsPutBackAndNoHandlerIsTold) {
  click_row(1);
  ASSERT_EQ(handled_, 1);
  table_->configure(false);
  select_behind_the_tables_back(2);
  EXPECT_EQ(table_->curselection(), std::vector<int>{1});
  tree().clearSelection();
  EXPECT_EQ(table_->curselection(), std::vector<int>{1});
  EXPECT_EQ(handled_, 1);
}

// selection_set and selection_clear are no-ops while disabled; when enabled they do call the
// handler, bringing it from 1 to 2.
TEST_F(WorkspaceTableTest, SelectionSetAndClearDoNothingWhileDisabled) {
  table_->configure(false);
  table_->selection_set(1);
  EXPECT_TRUE(table_->curselection().empty());
  table_->configure(true);
  table_->selection_set(1);
  EXPECT_EQ(table_->curselection(), std::vector<int>{1});
  EXPECT_EQ(handled_, 1);
  table_->configure(false);
  table_->selection_clear(0, WorkspaceTable::END);
  EXPECT_EQ(table_->curselection(), std::vector<int>{1});
  table_->configure(true);
  table_->selection_clear(0, WorkspaceTable::END);
  EXPECT_TRUE(table_->curselection().empty());
  EXPECT_EQ(handled_, 2);
}

// qWait(0) runs any queued events, so a late selection report after the removal would still be
// counted.
TEST_F(WorkspaceTableTest, DeletingSelectedRowsCallsNoHandler) {
  click_row(1);
  ASSERT_EQ(handled_, 1);
  table_->remove_rows(0, WorkspaceTable::END);
  EXPECT_EQ(table_->size(), 0);
  EXPECT_TRUE(table_->known_selection().empty());
  QTest::qWait(0);
  EXPECT_EQ(handled_, 1);
}

// Removing row 0 moves gamma from row 2 to row 1, and the known selection follows it, so clicking
// row 1 changes nothing.
TEST_F(WorkspaceTableTest, DeletingKeepsTheSurvivingSelectionAsTheKnownOne) {
  click_row(2);
  table_->remove_row(0);
  EXPECT_EQ(table_->curselection(), std::vector<int>{1});
  EXPECT_EQ(table_->known_selection(), std::vector<int>{1});
  EXPECT_EQ(handled_, 1);
  click_row(1);
  EXPECT_EQ(handled_, 1) << "the surviving selection is already known";
}

// remove_rows(0, 1) removes both alpha and beta, so the range includes its end; the known
// selection empties because its row went.
TEST_F(WorkspaceTableTest, RowsCanBeRemovedWhileDisabled) {
  click_row(0);
  table_->configure(false);
  table_->remove_rows(0, 1);
  EXPECT_EQ(table_->size(), 1);
  EXPECT_EQ(table_->row(0)[0], "gamma");
  EXPECT_TRUE(table_->known_selection().empty());
  EXPECT_EQ(handled_, 1);
}

}  // namespace
}  // namespace corvane::gui
