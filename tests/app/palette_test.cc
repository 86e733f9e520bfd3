/*
 * Checks fit_column_widths, which sizes the five workspace table columns for an available width,
 * and the paragraph layout of WORKSPACE_HELP. The nominal widths sum to 770. Only the first two
 * columns stretch or shrink, and each stops at a fixed minimum when space runs out.
 */
#include "app/palette.h"

#include <gtest/gtest.h>

#include <numeric>

#include "app/texts.h"

namespace corvane::app {
namespace {

// Total of all column widths, used to confirm that the fit uses the given width exactly.
int sum(const std::array<int, WORKSPACE_COLUMN_COUNT>& widths) {
  return std::accumulate(widths.begin(), widths.end(), 0);
}

TEST(FitColumnWidths, TheNominalWidthGivesTheNominalColumns) {
  EXPECT_EQ(fit_column_widths(770), (std::array<int, 5>{240, 190, 125, 135, 80}));
}

// 871 leaves 101 extra pixels. The first column takes the odd pixel, 51 against 50.
TEST(FitColumnWidths, ExtraWidthGoesToTheStretchingColumnsOnly) {
  const auto widths = fit_column_widths(871);
  EXPECT_EQ(sum(widths), 871);
  EXPECT_EQ(widths[0], 240 + 51);
  EXPECT_EQ(widths[1], 190 + 50);
  EXPECT_EQ(widths[2], 125);
  EXPECT_EQ(widths[3], 135);
  EXPECT_EQ(widths[4], 80);
}

// 730 is 40 pixels short, and 20 is taken from each stretching column.
TEST(FitColumnWidths, MissingWidthShrinksStretchingColumnsDownToTheirMinimum) {
  const auto some = fit_column_widths(730);
  EXPECT_EQ(sum(some), 730);
  EXPECT_EQ(some[0], 220);
  EXPECT_EQ(some[1], 170);
  // 430 - 310 = 120 pixels can be taken; beyond that the table scrolls sideways.
  const auto least = fit_column_widths(400);
  EXPECT_EQ(least, (std::array<int, 5>{160, 150, 125, 135, 80}));
  // A negative width behaves like any width below the minimum and gives the same floor result.
  EXPECT_EQ(fit_column_widths(-5), least);
}

TEST(HelpText, IsFourParagraphsSeparatedByOneBlankLine) {
  const std::string help(WORKSPACE_HELP);
  std::vector<std::string> paragraphs;
  std::size_t start = 0;
  // Splits at each blank line. The piece after the last separator is added after the loop.
  for (std::size_t end; (end = help.find("\n\n", start)) != std::string::npos; start = end + 2) {
    paragraphs.push_back(help.substr(start, end - start));
  }
  paragraphs.push_back(help.substr(start));
  ASSERT_EQ(paragraphs.size(), 4U);
  EXPECT_EQ(paragraphs[0], WORKSPACE_HINT);
  EXPECT_EQ(paragraphs[1],
            "Standard VS Code data roots:\nLinux: ~/.config/Code\n"
            "macOS: ~/Library/Application Support/Code\nWindows: %APPDATA%\\Code");
  EXPECT_TRUE(paragraphs[2].starts_with("Finding workspaces reads metadata"));
  EXPECT_TRUE(paragraphs[3].ends_with("arbitrary roots are not automatically discovered."));
  // No triple newline appears, so paragraphs are separated by exactly one blank line.
  EXPECT_EQ(help.find("\n\n\n"), std::string::npos);
}

}  // namespace
}  // namespace corvane::app
