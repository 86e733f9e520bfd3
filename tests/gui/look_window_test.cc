// What the window looks like to a person: the status bar in view with the kind of
// its sentence, a sign of work while a job runs, disabled buttons that look
// disabled, a visible tick, scroll bars that show a slider only when there is
// something to scroll, no window-coloured bands inside a card, dark dialogs, and
// command-line options that a message never breaks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <string>

#include "app/texts.h"
#include "gui/view/canvas.h"
#include "gui/view/qt_dialogs.h"
#include "gui/view/status_bar.h"
#include "gui/view/styles.h"
#include "workspace_window.h"

namespace corvane::gui::testing {
namespace {

// Exact colours the window is expected to paint. The pixel checks below compare against them with
// ==, so any change to the window's colours must be made here too.
const QColor BACKGROUND("#0B1020");
const QColor CARD("#151D32");
const QColor FIELD("#0E1629");
const QColor BORDER("#465371");
const QColor TEXT("#F0F2FA");
const QColor MUTED("#B5BFD6");

// The lightest pixel of `image`, by lightness.
int lightest(const QImage& image) {
  // Returns the largest HSL lightness over every pixel, 0 to 255. An empty image gives 0.
  int most = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x)
      most = std::max(most, image.pixelColor(x, y).lightness());
  }
  return most;
}

bool holds_colour(const QImage& image, const QRect& area, const QColor& colour) {
  // QRect's bottom() and right() are inclusive, hence the <= bounds. Returns true at the first
  // pixel that matches exactly.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixelColor(x, y) == colour) return true;
    }
  }
  return false;
}

class LookWindowTest : public WorkspaceWindow {
 protected:
  [[nodiscard]] StatusBar& bar() const { return *widgets().status_bar; }
  // Renders the widget into an image, so checks see the pixels it actually paints.
  [[nodiscard]] QImage picture(QWidget* widget) const { return widget->grab().toImage(); }
};

TEST_F(LookWindowTest, ARefusalShowsInTheStatusBarWithItsWarningLook) {
  open();
  // In editor mode the process check sees a running editor, which gives the refusal sentence
  // quoted below.
  set_ps_mode(PsMode::Editor);
  QTest::mouseClick(widgets().retry, Qt::LeftButton);
  ASSERT_TRUE(wait_until([this] { return !desktop_->busy(); }));
  const std::string sentence =
      refused("VS Code or an Electron process is running; close it manually first.");
  EXPECT_EQ(status_shown(), sentence);
  EXPECT_EQ(bar().sentence().toStdString(), sentence);
  EXPECT_EQ(bar().kind(), app::StatusKind::Refused);
  // At the foot of the window, outside the scrolling page.
  QWidget& window = desktop_->window();
  EXPECT_FALSE(widgets().canvas->isAncestorOf(&bar()));
  // geometry().bottom() is inclusive, so the bar's last row at height minus one is the window's
  // last pixel row.
  EXPECT_EQ(bar().geometry().bottom(), window.height() - 1);
  // The sentence in the warning colour, after a warning sign.
  auto* text = bar().findChild<QLabel*>(style::STATUS_BAR_TEXT);
  EXPECT_EQ(text->palette().color(QPalette::WindowText), QColor("#FBBF24"));
  auto* icon = bar().findChild<QLabel*>(style::STATUS_BAR_ICON);
  EXPECT_TRUE(holds_colour(icon->pixmap().toImage(), icon->pixmap().rect(), QColor("#FBBF24")));

  // After a passed check, the kind becomes Done and the sentence returns to the normal text
  // colour.
  pass_check();
  EXPECT_EQ(bar().kind(), app::StatusKind::Done);
  EXPECT_EQ(bar().sentence().toStdString(), app::STATUS_CHECK_PASSED);
  EXPECT_EQ(text->palette().color(QPalette::WindowText), TEXT);
}

TEST_F(LookWindowTest, AWindowThreadRefusalIsARefusalToo) {
  open();
  pass_check();
  // No workspace is selected, so the scan is refused on the window's thread before any job starts,
  // and it is still shown with the Refused kind.
  click(app::SCAN_BUTTON);
  EXPECT_EQ(bar().sentence().toStdString(), "Select one workspace first.");
  EXPECT_EQ(bar().kind(), app::StatusKind::Refused);
}

TEST_F(LookWindowTest, ARunningJobShowsABusyCursorAndTheCheckItsProgress) {
  // Two workspaces with distinct 32-character ids, so the progress below can count up to 2.
  add_workspace({.id = std::string(32, 'a')});
  add_workspace({.id = std::string(32, 'b')});
  open();
  // Gate mode holds the fake process listing until release_ps, which keeps the job running while
  // its busy look is checked.
  set_ps_mode(PsMode::Gate);
  QTest::mouseClick(widgets().retry, Qt::LeftButton);
  ASSERT_TRUE(wait_until([] { return ps_calls() == 1; }));
  EXPECT_EQ(bar().kind(), app::StatusKind::Working);
  EXPECT_TRUE(bar().busy());
  EXPECT_EQ(desktop_->window().cursor().shape(), Qt::BusyCursor);
  release_ps();
  ASSERT_TRUE(wait_until([this] { return !desktop_->busy(); }));
  EXPECT_FALSE(bar().busy());
  EXPECT_NE(desktop_->window().cursor().shape(), Qt::BusyCursor);

  // The history-size check lists the workspaces, then waits at the guard before
  // the first of them.
  set_ps_mode(PsMode::LaterGate);
  QTest::mouseClick(widgets().discover_button, Qt::LeftButton);
  // ps_calls counts across the whole test, so the second call belongs to this job.
  ASSERT_TRUE(wait_until([] { return ps_calls() == 2; }));
  EXPECT_TRUE(wait_until([this] { return bar().progress_text() == "1 of 2 workspaces"; }))
      << bar().progress_text().toStdString();
  EXPECT_EQ(bar().sentence().toStdString(), "Checking saved conversation sizes locally…");
  release_ps();
  ASSERT_TRUE(wait_until([this] { return !desktop_->busy(); }));
  EXPECT_TRUE(bar().progress_text().isEmpty());
}

TEST_F(LookWindowTest, DisabledButtonsLookDisabledEvenUnderThePointer) {
  open();
  pass_check();
  // Both buttons are disabled because a bare check loads no plan and no token.
  QPushButton* disabled_primary = widgets().apply_button;
  QPushButton* disabled_plain = widgets().rollback_button;
  auto* enabled_plain =
      qobject_cast<QPushButton*>(find_button(desktop_->window(), app::HELP_BUTTON));
  ASSERT_FALSE(disabled_primary->isEnabled());
  ASSERT_FALSE(disabled_plain->isEnabled());
  ASSERT_TRUE(enabled_plain->isEnabled());

  const QImage enabled = picture(enabled_plain);
  // Column 0 is the border, which the enabled plain button draws in BORDER.
  EXPECT_EQ(enabled.pixelColor(0, enabled.height() / 2), BORDER);
  EXPECT_GE(lightest(enabled), TEXT.lightness() - 10) << "enabled text is bright";
  for (QPushButton* button : {disabled_primary, disabled_plain}) {
    // Marks each disabled button as under the pointer, so it would paint a hover state if it had
    // one.
    button->setAttribute(Qt::WA_UnderMouse, true);
    const QImage image = picture(button);
    SCOPED_TRACE(button->text().toStdString());
    // Four pixels in from the edge is past the border, so this pixel shows the button's
    // background.
    EXPECT_EQ(image.pixelColor(4, image.height() / 2), CARD) << "no hover background";
    const QColor edge = image.pixelColor(0, image.height() / 2);
    EXPECT_NE(edge, BORDER) << "a dimmed border";
    EXPECT_LT(edge.lightness(), BORDER.lightness());
    // The brightest pixel, which the text sets, must sit at least 40 below MUTED's lightness.
    EXPECT_LT(lightest(image), MUTED.lightness() - 40) << "dimmed text";
  }
}

TEST_F(LookWindowTest, TheTickedCheckBoxShowsATick) {
  open();
  pass_check();
  QCheckBox* box = widgets().show_other_checkbox;
  // The indicator is taken to be the leftmost 20 pixels over the box's full height. White may
  // appear there only once the box is ticked.
  const QRect indicator(0, 0, 20, box->height());
  EXPECT_FALSE(holds_colour(picture(box), indicator, QColor("#FFFFFF")));
  QTest::mouseClick(box, Qt::LeftButton);
  ASSERT_TRUE(box->isChecked());
  EXPECT_TRUE(holds_colour(picture(box), indicator, QColor("#FFFFFF")));
}

TEST_F(LookWindowTest, AScrollBarShowsASliderOnlyWithSomethingToScroll) {
  open();
  pass_check();
  QListWidget* list = widgets().candidate_list;
  QScrollBar* bar = list->verticalScrollBar();
  // Just below the upper arrow, where a slider starts.
  const auto middle = [&] {
    const QImage image = picture(bar);
    return image.pixelColor(image.width() / 2, 20);
  };
  // The property reads "true" while the list cannot scroll. Forty rows make the maximum positive
  // and flip it to "false".
  EXPECT_EQ(bar->property(IDLE_PROPERTY).toString(), "true");
  EXPECT_EQ(middle(), FIELD);
  for (int i = 0; i < 40; ++i) list->addItem(QString("row %1").arg(i));
  ASSERT_TRUE(wait_until([&] { return bar->maximum() > 0; }));
  EXPECT_EQ(bar->property(IDLE_PROPERTY).toString(), "false");
  EXPECT_EQ(middle(), BORDER);
}

TEST_F(LookWindowTest, TheSpaceAroundTheTableIsTheCards) {
  open();
  pass_check();
  QWidget* table = widgets().workspace_list;
  const QImage image = picture(&desktop_->window());
  // Points three pixels inside the table's top and bottom edges, mapped into the window image,
  // must show the card colour and not the window's background.
  for (const QPoint at :
       {QPoint(table->width() / 2, 3), QPoint(table->width() / 2, table->height() - 3)}) {
    EXPECT_EQ(image.pixelColor(table->mapTo(&desktop_->window(), at)), CARD);
  }
}

TEST_F(LookWindowTest, MessageBoxesAreDarkLikeTheWindow) {
  open();
  QtDialogs dialogs;
  dialogs.set_parent(&desktop_->window());
  QColor inside;
  // inform blocks in the modal box's event loop, so a zero timer runs inside that loop, samples a
  // pixel near the corner and closes the box so inform can return.
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(wait_until([] { return QApplication::activeModalWidget() != nullptr; }));
    QWidget* box = QApplication::activeModalWidget();
    inside = box->grab().toImage().pixelColor(3, 3);
    box->close();
  });
  dialogs.inform(std::string(app::WORKSPACE_HELP_TITLE), std::string(app::WORKSPACE_HELP));
  EXPECT_EQ(inside, BACKGROUND);
  // The application palette uses the same background and text as the window, so message boxes
  // without their own style match it.
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), BACKGROUND);
  EXPECT_EQ(QApplication::palette().color(QPalette::WindowText), TEXT);
}

TEST(KeepOptionsWhole, JoinsTheHyphensOfOptionsOnly) {
  // Traced from the cases below: a joiner follows each hyphen of a word that starts with two
  // hyphens and a letter. "a -- b", "x--y", "-v" and single hyphens inside words stay unchanged.
  const QString joiner{QChar(WORD_JOINER)};
  EXPECT_EQ(keep_options_whole("use --user-data-dir here"),
            "use -" + joiner + "-" + joiner + "user-" + joiner + "data-" + joiner + "dir here");
  EXPECT_EQ(keep_options_whole("--apply."), "-" + joiner + "-" + joiner + "apply.");
  for (const char* unchanged : {"closed-process check", "a -- b", "x--y", "-v", ""}) {
    EXPECT_EQ(keep_options_whole(unchanged), unchanged) << unchanged;
  }
  // Removing the joiners must give back the help text exactly, so the transform only inserts
  // characters.
  EXPECT_EQ(without_word_joiners(keep_options_whole(qstr(app::WORKSPACE_HELP))),
            qstr(app::WORKSPACE_HELP));
}

TEST(KeepOptionsWhole, NoLineOfTheHelpBreaksInsideAnOption) {
  const QString help = keep_options_whole(qstr(app::WORKSPACE_HELP));
  const QString option = keep_options_whole("--user-data-dir");
  const qsizetype start = help.indexOf(option);
  ASSERT_GE(start, 0);
  const qsizetype end = start + option.size();
  // Lays out the help at every width from 120 to 700 in steps of 3. It fails if any line ends
  // strictly inside the option, since that would mean a wrap split it.
  for (int width = 120; width <= 700; width += 3) {
    QTextLayout layout(help, QApplication::font());
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(wrap);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      // Index one past this line's last character in the help string. Ending at start or at end is
      // allowed.
      const qsizetype line_end = line.textStart() + line.textLength();
      EXPECT_FALSE(line_end > start && line_end < end) << width;
    }
    layout.endLayout();
  }
}

}  // namespace
}  // namespace corvane::gui::testing
