/*
 * Converts between the program's generalised UTF-8 and QString one code point at a time, with
 * recover::utf8 doing the decoding and encoding.
 */
#include "gui/view/qt_text.h"

#include <cstddef>
#include <cstdint>
#include <optional>

#include "recover/base/utf8.h"

namespace corvane::gui {

namespace {

constexpr char16_t REPLACEMENT_CHARACTER = 0xFFFD;

}  // namespace

QString to_qstring(std::string_view text) {
  QString units;
  // One unit per byte is always enough room, since no input byte yields more than one UTF-16 unit.
  units.reserve(static_cast<qsizetype>(text.size()));
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::optional<recover::utf8::Decoded> decoded = recover::utf8::decode(text, pos, true);
    if (!decoded) {
      units.append(QChar(REPLACEMENT_CHARACTER));
      // Each undecodable byte becomes one U+FFFD, and decoding resumes at the very next byte.
      ++pos;
      continue;
    }
    const char32_t code_point = decoded->code_point;
    // For example, U+1F600 is appended as the pair D83D DE00.
    if (QChar::requiresSurrogates(code_point)) {
      units.append(QChar(QChar::highSurrogate(code_point)));
      units.append(QChar(QChar::lowSurrogate(code_point)));
    } else {
      units.append(QChar(static_cast<char16_t>(code_point)));
    }
    pos += decoded->length;
  }
  return units;
}

std::string from_qstring(const QString& text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  const qsizetype count = text.size();
  for (qsizetype i = 0; i < count; ++i) {
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit) && count - i > 1 &&
        QChar::isLowSurrogate(text[i + 1].unicode())) {
      recover::utf8::append(out, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
      ++i;
      continue;
    }
    recover::utf8::append(out, unit);
  }
  return out;
}

}  // namespace corvane::gui
