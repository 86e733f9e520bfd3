#include "recover/process_listing.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/base/utf8.h"
#include "recover/platform/system_text.h"

namespace corvane::recover {

namespace {

// Unicode's White_Space property, plus the information separators U+001C to U+001F
// that string libraries commonly strip as well; stripping more only exposes more
// names to the rules.
bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view strip_white_space(std::string_view text) {
  std::size_t first = std::string_view::npos;
  std::size_t end = 0;
  // Each pass moves past at least one byte.
  for (std::size_t pos = 0; pos < text.size();) {
    const std::optional<utf8::Decoded> decoded = utf8::decode(text, pos, false);
    const std::size_t length = decoded ? decoded->length : 1;
    if (!decoded || !is_white_space(decoded->code_point)) {
      if (first == std::string_view::npos) first = pos;
      end = pos + length;
    }
    pos += length;
  }
  if (first == std::string_view::npos) return {};
  return text.substr(first, end - first);
}

// Lower-cases ASCII letters only. The words the rules look for are ASCII, and no
// other character lower-cases to a single ASCII letter that could complete one of
// them, so full Unicode lower-casing would match the same names.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// `ps` output: one name per line; white space around a name and blank lines are
// not part of the listing.
std::vector<std::string> parse_ps_output(std::string_view text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view name = strip_white_space(text.substr(start, end - start));
    if (!name.empty()) names.emplace_back(name);
    start = end + 1;
  }
  require(!names.empty(), GUARD_CANNOT_PARSE);
  return names;
}

// Reads the fields of CSV text from the front. A field is either quoted, running to
// the quote that is not doubled and holding any character, or unquoted, running to
// the next comma or line feed and holding no quote.
class CsvCursor {
 public:
  explicit CsvCursor(std::string_view text) : text_(text) {}

  [[nodiscard]] bool at_end() const { return pos_ == text_.size(); }

  // The next field; the cursor then stands on the separator after it or at the end.
  [[nodiscard]] std::string field() {
    if (at_end() || text_[pos_] != '"') {
      std::size_t stop = text_.find_first_of(",\n", pos_);
      if (stop == std::string_view::npos) stop = text_.size();
      const std::string_view raw = text_.substr(pos_, stop - pos_);
      require(raw.find('"') == std::string_view::npos, GUARD_CANNOT_PARSE);
      pos_ = stop;
      return std::string(raw);
    }
    std::string value;
    ++pos_;
    // Each pass consumes at least the quote it finds.
    for (;;) {
      const std::size_t quote = text_.find('"', pos_);
      require(quote != std::string_view::npos, GUARD_CANNOT_PARSE);
      value.append(text_.substr(pos_, quote - pos_));
      pos_ = quote + 1;
      if (at_end() || text_[pos_] != '"') break;
      value.push_back('"');
      ++pos_;
    }
    require(at_end() || text_[pos_] == ',' || text_[pos_] == '\n', GUARD_CANNOT_PARSE);
    return value;
  }

  // Consumes the separator after a field. True when it ended the record (a line
  // feed or the end of the text), false for a comma.
  [[nodiscard]] bool end_of_record() {
    if (at_end()) return true;
    return text_[pos_++] == '\n';
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// `tasklist /FO CSV /NH` output: every record names one process in its first
// field and has further fields (process id, session, memory). A record of one
// field is a message in place of a table, such as the one printed when no task
// matches, and an empty line is a record of one empty field.
std::vector<std::string> parse_tasklist_csv(std::string_view text) {
  std::vector<std::string> names;
  CsvCursor cursor(text);
  // Each record consumes at least one byte: a field or its separator.
  while (!cursor.at_end()) {
    std::string name = cursor.field();
    bool last = cursor.end_of_record();
    require(!last, GUARD_CANNOT_PARSE);
    // Each further field consumes its separator; the end of the text ends the record.
    while (!last) {
      static_cast<void>(cursor.field());
      last = cursor.end_of_record();
    }
    names.push_back(std::move(name));
  }
  require(!names.empty(), GUARD_CANNOT_PARSE);
  return names;
}

// Rule 1 on a lower-cased base name: "^(code|vscode|codium)([ ._-]|$)". A final line
// feed counts as the end too, as it does for `$` in most regular expression
// engines; only a quoted tasklist field can carry one.
bool begins_with_editor_word(std::string_view base) {
  for (const std::string_view word : {"code", "vscode", "codium"}) {
    if (!base.starts_with(word)) continue;
    const std::string_view rest = base.substr(word.size());
    if (rest.empty() || rest == "\n") return true;
    if (std::string_view(" ._-").find(rest.front()) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

ListingCommand listing_command(OperatingSystem system) {
  switch (system) {
    case OperatingSystem::Windows:
      return {"tasklist", {"/FO", "CSV", "/NH"}};
    case OperatingSystem::Linux:
    case OperatingSystem::MacOS:
      return {"ps", {"-A", "-o", "comm="}};
    case OperatingSystem::Other:
      break;
  }
  throw RecoveryError(GUARD_UNSUPPORTED_SYSTEM);
}

// The listing is decoded as UTF-8 on every system: it is the locale encoding of
// every Linux and macOS desktop this runs on, and anything that is not strict UTF-8
// is refused rather than guessed at, so a listing is never half understood.
std::string decode_listing_output(std::string_view raw) {
  const std::optional<std::string> utf8 = system_text_as_utf8(raw);
  require(utf8.has_value(), GUARD_CANNOT_ESTABLISH);
  raw = *utf8;
  require(is_strict_utf8(raw), GUARD_CANNOT_ESTABLISH);
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\r') {
      text.push_back(raw[i]);
      continue;
    }
    text.push_back('\n');
    if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
  }
  return text;
}

std::vector<std::string> parse_process_names(OperatingSystem system, std::string_view text) {
  switch (system) {
    case OperatingSystem::Windows:
      return parse_tasklist_csv(text);
    case OperatingSystem::Linux:
    case OperatingSystem::MacOS:
      return parse_ps_output(text);
    case OperatingSystem::Other:
      break;
  }
  throw RecoveryError(GUARD_UNSUPPORTED_SYSTEM);
}

bool is_editor_process_name(std::string_view name) {
  const std::string whole = ascii_lower(name);
  const std::size_t last_separator = whole.find_last_of("/\\");
  const std::string_view base = last_separator == std::string::npos
                                    ? std::string_view(whole)
                                    : std::string_view(whole).substr(last_separator + 1);
  return begins_with_editor_word(base) || whole.find("visual studio code") != std::string::npos ||
         whole.find("code.app/") != std::string::npos || base.starts_with("electron");
}

void check_process_listing(OperatingSystem system, std::string_view raw) {
  const std::string text = decode_listing_output(raw);
  for (const std::string& name : parse_process_names(system, text)) {
    require(!is_editor_process_name(name), GUARD_EDITOR_RUNNING);
  }
}

}  // namespace corvane::recover
