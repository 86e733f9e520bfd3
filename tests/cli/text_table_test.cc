/*
 * Checks the plain-text table renderer and the yes/no answer reader. Cells are padded to the
 * widest cell in their column, counted in code points, and right-aligned columns push cells to the
 * right edge. "café" is five bytes but four code points, so it pads like "Name".
 */
#include "cli/text_table.h"

#include <gtest/gtest.h>

#include "cli/terminal.h"

namespace corvane::cli {
namespace {

TEST(TextTable, PadsByCodePointsAndAlignsNumbersRight) {
  const std::string table = text_table({{"Name", Align::Left}, {"Count", Align::Right}},
                                       {{"café", "7"}, {"x", "1240"}, {"—", "—"}});
  EXPECT_EQ(table,
            "Name  Count\n"
            "café      7\n"
            "x      1240\n"
            "—         —\n");
}

// The data row's second cell is empty, so the padding that would follow "wide cell" is cut instead
// of written as spaces.
TEST(TextTable, DropsTrailingSpaces) {
  EXPECT_EQ(text_table({{"A", Align::Left}, {"Long heading", Align::Left}}, {{"wide cell", ""}}),
            "A          Long heading\nwide cell\n");
}

// Case and surrounding spaces or a carriage return are ignored, but any other word, including a
// near miss such as "yess", is no.
TEST(Answers, OnlyAnExplicitYesIsYes) {
  for (const char* yes : {"y", "Y", "yes", "YES", " yes \r"}) EXPECT_TRUE(is_yes(yes)) << yes;
  for (const char* no : {"", "n", "no", "yess", "y e s", "ja"}) EXPECT_FALSE(is_yes(no)) << no;
}

}  // namespace
}  // namespace corvane::cli
