// The window's styles and its page, top to bottom.
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "app/texts.h"
#include "gui/view/canvas.h"
#include "gui/view/desktop.h"
#include "gui/view/desktop_window.h"
#include "gui/view/key_button.h"
#include "gui/view/page_builder.h"
#include "gui/view/status_bar.h"
#include "gui/view/workspace_table.h"

// Resources compiled into a static library are registered explicitly; outside any
// namespace, as Qt requires.
static void register_images() { Q_INIT_RESOURCE(images); }

namespace corvane::gui {

namespace {

constexpr int WINDOW_WIDTH = 1080;
constexpr int WINDOW_HEIGHT = 780;
constexpr int MIN_WIDTH = 900;
constexpr int MIN_HEIGHT = 420;
constexpr int PAGE_PADDING = 20;
constexpr int SASH_WIDTH = 6;
constexpr int WORKSPACE_ROWS = 5;
constexpr int CONVERSATION_ROWS = 7;

// A button that is not one of the controls, at the left of `parent`.
QPushButton* fixed_button(QWidget* parent, std::string_view label, const char* style_name,
                          const Packing& packing) {
  auto* push = new KeyButton(to_qstring(label), parent);
  push->setObjectName(style_name);
  pack(parent, push, packing);
  return push;
}

}  // namespace

void Desktop::configure_styles() {
  register_images();
  QApplication::setStyle("Fusion");
  fonts_ = make_fonts(QApplication::font());
  // The whole application's palette, so that message boxes and file pickers, which
  // are windows of their own, are dark like the window.
  QApplication::setPalette(make_palette(colors_));
  window_->setObjectName(style::WINDOW);
  window_->setPalette(make_palette(colors_));
  window_->setAutoFillBackground(true);
  window_->setFont(fonts_.body);
}

void Desktop::apply_style_sheet() {
  // Set once the whole layout exists: a style sheet selects widgets by the object
  // names they had when it was applied.
  window_->setStyleSheet(style_sheet(colors_, fonts_));
}

void Desktop::build_layout() {
  window_->setWindowTitle(to_qstring(app::WINDOW_TITLE));
  window_->resize(WINDOW_WIDTH, WINDOW_HEIGHT);
  window_->setMinimumSize(MIN_WIDTH, MIN_HEIGHT);

  // The canvas: a scrolling area whose page follows its width, so the page
  // scrolls vertically and wraps to the window's width.
  auto* outer = new QVBoxLayout(window_.get());
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* canvas = new Canvas(window_.get());
  widgets_.canvas = canvas;
  outer->addWidget(canvas, 1);
  // Always in view below the page.
  widgets_.status_bar = new StatusBar(window_.get(), colors_);
  outer->addWidget(widgets_.status_bar);
  QFrame* page = plain_frame(canvas, PAGE_PADDING);

  PageBuilder build(fonts_, controls_);
  build.text(page, app::EYEBROW, nullptr, style::EYEBROW);
  build.text(page, app::TITLE, nullptr, style::TITLE);
  build.text(page, app::INTRO, nullptr, style::INTRO);

  QFrame* before = build.card(page, app::CARD_BEFORE);
  build.text(before, app::CLOSE_MANUALLY);
  build.text(before, app::NO_PROCESS_KILLING, nullptr, style::MUTED);
  widgets_.retry = fixed_button(before, app::RETRY_BUTTON, style::PRIMARY,
                                {.above = 8, .below = 8, .fill = false});
  QObject::connect(widgets_.retry, &QPushButton::clicked, [this] { check(); });
  widgets_.status = build.text(before, {}, &variables_.status, style::STATUS);
  widgets_.help = fixed_button(before, app::HELP_BUTTON, style::BUTTON,
                               {.above = 8, .below = 0, .fill = false});
  QObject::connect(widgets_.help, &QPushButton::clicked, [this] { show_workspace_help(); });

  // Steps 2 to 4, shown from the first passed check on.
  QFrame* panel = plain_frame(page);
  widgets_.panel = panel;
  pack(page, panel, {.stretch = 1});
  build_find_card(panel);
  build_inspect_card(panel);
  build_recover_card(panel);
  panel->hide();
  // Whatever height is left stays empty below the last card.
  qobject_cast<QVBoxLayout*>(panel->layout())->addStretch();
  qobject_cast<QVBoxLayout*>(page->layout())->addStretch();
  canvas->set_page(page);
}

void Desktop::build_find_card(QWidget* panel) {
  PageBuilder build(fonts_, controls_);
  QFrame* card = build.card(panel, app::CARD_FIND);
  widgets_.find_card = card;
  build.text(card, app::WORKSPACE_HINT, nullptr, style::MUTED);
  build.row(card, app::STORAGE_ROW, variables_.storage);
  build.text(card, app::CUSTOM_PICKER_NOTE, nullptr, style::MUTED);
  build.button(
      app::CHOOSE_USER_DATA_BUTTON, [this] { choose_user_data(); }, card, false);
  widgets_.discover_button = build.button(
      app::DISCOVER_BUTTON, [this] { discover(); }, card, true);
  build.text(card, app::WORKSPACE_LEGEND, nullptr, style::MUTED);
  build.text(card, app::COLUMNS_LEGEND, nullptr, style::MUTED);
  widgets_.show_other_checkbox =
      build.checkbox(card, app::SHOW_OTHERS_CHECKBOX, variables_.show_other_workspaces);
  build.text(card, {}, &variables_.assessment_summary, style::MUTED);
  build.text(card, {}, &variables_.assessment_message, style::MUTED);

  auto* paned = new QSplitter(Qt::Vertical, card);
  paned->setObjectName(style::PANED);
  paned->setHandleWidth(SASH_WIDTH);
  paned->setChildrenCollapsible(false);
  QFrame* table_pane = plain_frame(paned);
  table_pane->setObjectName(style::INNER);
  auto* table = new WorkspaceTable(table_pane, table_row_height(fonts_.body), WORKSPACE_ROWS);
  table_pane->layout()->addWidget(table);
  table->on_selection_change([this] { workspace_changed(); });
  widgets_.workspace_list = table;
  controls_.push_back(table);
  QFrame* details_pane = plain_frame(paned);
  details_pane->setObjectName(style::INNER);
  build.text(details_pane, {}, &variables_.workspace_details, style::MUTED);
  paned->addWidget(table_pane);
  paned->addWidget(details_pane);
  paned->setStretchFactor(0, 1);
  paned->setStretchFactor(1, 0);
  pack(card, paned, {.stretch = 1});
}

void Desktop::build_inspect_card(QWidget* panel) {
  PageBuilder build(fonts_, controls_);
  QFrame* card = build.card(panel, app::CARD_INSPECT);
  widgets_.scan_button = build.button(
      app::SCAN_BUTTON, [this] { scan(); }, card, true);
  build.row(card, app::THRESHOLD_ROW, variables_.threshold);
  build.button(
      app::REFRESH_BUTTON, [this] { render_candidates(); }, card, false);
  widgets_.candidate_list = build.listbox(card, CONVERSATION_ROWS);
  QObject::connect(widgets_.candidate_list, &QListWidget::itemSelectionChanged,
                   [this] { candidate_changed(); });
  build.text(card, app::SELECT_ONE_NOTE, nullptr, style::MUTED);
  widgets_.export_button = build.button(
      app::EXPORT_BUTTON, [this] { export_markdown(); }, card, false);
  build.text(card, app::EXPORT_NOTE, nullptr, style::MUTED);
}

void Desktop::build_recover_card(QWidget* panel) {
  PageBuilder build(fonts_, controls_);
  QFrame* card = build.card(panel, app::CARD_RECOVER);
  widgets_.folder_entry = build.row(card, app::FOLDER_ROW, variables_.folder);
  // Why the typed folder cannot be used, right under it; hidden while it can.
  widgets_.folder_problem = new QLabel(card);
  widgets_.folder_problem->setObjectName(style::WARNING);
  widgets_.folder_problem->setTextFormat(Qt::PlainText);
  widgets_.folder_problem->setWordWrap(true);
  widgets_.folder_problem->hide();
  pack(card, widgets_.folder_problem, {});
  build.button(
      app::CHOOSE_FOLDER_BUTTON, [this] { choose_recovery(); }, card, false);
  build.text(card, app::FOLDER_NOTE, nullptr, style::MUTED);
  widgets_.preview_button = build.button(
      app::PREVIEW_BUTTON, [this] { preview(); }, card, true);
  build.text(card, app::PREVIEW_NOTE, nullptr, style::MUTED);
  widgets_.apply_button = build.button(
      app::APPLY_BUTTON, [this] { confirm(); }, card, true);
  build.text(card, app::APPLY_NOTE, nullptr, style::MUTED);
  // The reviewed plan and the outcome of a recovery, right under the buttons that
  // make them.
  widgets_.details = build.text(card, {}, &variables_.details, style::STATUS);
  // No empty band between the buttons while there is nothing to show.
  widgets_.details->setVisible(!variables_.details.get().empty());
  variables_.details.watch(
      [label = widgets_.details](const std::string& text) { label->setVisible(!text.empty()); });
  widgets_.rollback_button = build.button(
      app::ROLLBACK_BUTTON, [this] { rollback_now(); }, card, false);
  build.text(card, app::ROLLBACK_NOTE, nullptr, style::MUTED);
  widgets_.folder_undo_button = build.button(
      app::UNDO_FOLDER_BUTTON, [this] { rollback_from_folder(); }, card, false);
  build.text(card, app::UNDO_FOLDER_NOTE, nullptr, style::MUTED);
}

}  // namespace corvane::gui
