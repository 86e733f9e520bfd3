// The system's texts as Qt strings: each code point as UTF-16, a lone surrogate
// (how a path keeps a byte that is not UTF-8) as its own unit, and back.
#include "gui/view/qt_text.h"

#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::gui {
namespace {

TEST(QtText, UnitsAndTheWayBack) {
  struct Case {
    const char* name;
    std::string_view text;
    std::vector<char16_t> units;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"ascii", "ab/", {u'a', u'b', u'/'}},
      {"two-byte", "Jos\xC3\xA9", {u'J', u'o', u's', 0x00E9}},
      {"four-byte", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
      {"escaped Latin-1 byte", "Jos\xED\xB3\xA9", {u'J', u'o', u's', 0xDCE9}},
      {"lone high surrogate", "\xED\xA0\x80x", {0xD800, u'x'}},
      // Generalised UTF-8 never pairs separately encoded surrogates: they stay two.
      {"high then low, each encoded", "\xED\xA0\xBD\xED\xB8\x80", {0xD83D, 0xDE00}},
  };
  for (const Case& c : cases) {
    const QString converted = to_qstring(c.text);
    ASSERT_EQ(static_cast<std::size_t>(converted.size()), c.units.size()) << c.name;
    for (std::size_t i = 0; i < c.units.size(); ++i) {
      EXPECT_EQ(converted[static_cast<qsizetype>(i)].unicode(), c.units[i]) << c.name << " " << i;
    }
  }
  // Back: every text above but the separately encoded pair, which Qt cannot tell
  // from a real pair and so comes back as one four-byte sequence.
  for (const Case& c : cases) {
    const std::string back = from_qstring(to_qstring(c.text));
    if (std::string_view(c.name) == "high then low, each encoded") {
      EXPECT_EQ(back, "\xF0\x9F\x98\x80");
    } else {
      EXPECT_EQ(back, c.text) << c.name;
    }
  }
}

TEST(QtText, BytesThatDoNotDecodeShowAsReplacementCharacters) {
  const QString converted = to_qstring("a\xE9z\xFF");
  ASSERT_EQ(converted.size(), 4);
  EXPECT_EQ(converted[1].unicode(), 0xFFFD);
  EXPECT_EQ(converted[3].unicode(), 0xFFFD);
  EXPECT_EQ(from_qstring(converted), "a\xEF\xBF\xBDz\xEF\xBF\xBD");
}

}  // namespace
}  // namespace corvane::gui
