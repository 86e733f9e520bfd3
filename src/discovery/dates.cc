/*
 * Decodes one date leaf of the graph into ISO 8601 text. date_metadata strips an "s|" prefix and
 * tries iso_text first, which parses the strict layout into a DateTime, validates it through
 * std::chrono and writes it back with format. Failing that, an "n|" record is read as a base-62
 * integer and any other text as a bounded decimal. Both go to timestamp_text, which turns
 * milliseconds into seconds, range-checks the value and splits it into a UTC DateTime. Every
 * result passes through the same format, so all outputs share one layout.
 */
#include "discovery/dates.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "recover/graph_reference.h"

namespace corvane::discovery {

namespace {

namespace chrono = std::chrono;

constexpr std::string_view STRING_PREFIX = "s|";
constexpr std::string_view NUMBER_PREFIX = "n|";
// 62^9 is about 1.35e16, so nine base-62 digits always fit in std::uint64_t.
constexpr std::size_t MAX_BASE62_DIGITS = 9;
// 13 digits cover every millisecond value up to LATEST_TIMESTAMP, which is 4102444800000.
constexpr std::size_t MAX_WHOLE_DIGITS = 13;
constexpr std::size_t MAX_FRACTION_DIGITS = 6;
constexpr int MICROSECONDS_PER_SECOND = 1'000'000;
constexpr std::int64_t SECONDS_PER_DAY = 86'400;
constexpr int MINUTES_PER_DAY = 24 * 60;

// ISO layout: YYYY-MM-DD, then THH:MM:SS from offset 10.
constexpr std::size_t DATE_LENGTH = 10;
constexpr std::size_t DATE_TIME_LENGTH = 19;
constexpr std::size_t OFFSET_LENGTH = 6;  // +HH:MM

struct DateTime {
  chrono::year_month_day date;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;
  std::optional<int> offset_minutes;  // signed; only when the text had an offset
};

[[nodiscard]] bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of the `count` ASCII digits at `pos`, or nothing.
[[nodiscard]] std::optional<int> digits_at(std::string_view text, std::size_t pos,
                                           std::size_t count) {
  // Checked before indexing. Reading the day of "2024-01" asks for position 8 of a 7-character
  // text, which gives nothing.
  if (pos > text.size() || text.size() - pos < count) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

void append_padded(std::string& out, long value, int width) {
  char buffer[16];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return;
  // Pads on the left to the width, so 7 at width 2 becomes "07"; a longer value is written whole.
  for (auto length = end - buffer; length < width; ++length) out.push_back('0');
  out.append(buffer, end);
}

[[nodiscard]] std::string format(const DateTime& t) {
  std::string out;
  out.reserve(32);
  append_padded(out, static_cast<int>(t.date.year()), 4);
  out.push_back('-');
  append_padded(out, static_cast<long>(static_cast<unsigned>(t.date.month())), 2);
  out.push_back('-');
  append_padded(out, static_cast<long>(static_cast<unsigned>(t.date.day())), 2);
  out.push_back('T');
  append_padded(out, t.hour, 2);
  out.push_back(':');
  append_padded(out, t.minute, 2);
  out.push_back(':');
  append_padded(out, t.second, 2);
  // A zero fraction is omitted, so "12:00:05.000" is written back as "12:00:05".
  if (t.microsecond != 0) {
    out.push_back('.');
    append_padded(out, t.microsecond, 6);
  }
  if (t.offset_minutes) {
    const int offset = *t.offset_minutes;
    // A zero offset is written "+00:00", including one that came from "Z" or "-00:00".
    out.push_back(offset < 0 ? '-' : '+');
    append_padded(out, std::abs(offset) / 60, 2);
    out.push_back(':');
    append_padded(out, std::abs(offset) % 60, 2);
  }
  return out;
}

// Reads the optional ".F{1,6}" and zone of a date-time text from `pos` to its end.
[[nodiscard]] bool read_fraction_and_zone(std::string_view text, std::size_t pos, DateTime& t) {
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t count = 0;
    // The loop may run one digit past six, so ".1234567" gives a count of 7, which the next line
    // refuses.
    while (pos + count < text.size() && is_digit(text[pos + count]) &&
           count <= MAX_FRACTION_DIGITS) {
      ++count;
    }
    if (count == 0 || count > MAX_FRACTION_DIGITS) return false;
    // The count digits were just checked, so digits_at cannot fail. The value is scaled to
    // microseconds: ".5" gives 5 × 100000 = 500000.
    int value = *digits_at(text, pos, count);
    for (std::size_t i = count; i < MAX_FRACTION_DIGITS; ++i) value *= 10;
    t.microsecond = value;
    pos += count;
  }
  if (pos == text.size()) return true;
  if (text[pos] == 'Z') {
    t.offset_minutes = 0;
    return pos + 1 == text.size();
  }
  if (text[pos] != '+' && text[pos] != '-') return false;
  // After the sign, the text must end exactly at "HH:MM".
  if (text.size() - pos != OFFSET_LENGTH || text[pos + 3] != ':') return false;
  const std::optional<int> hours = digits_at(text, pos + 1, 2);
  const std::optional<int> minutes = digits_at(text, pos + 4, 2);
  if (!hours || !minutes) return false;
  // The offset is a duration; it must stay below one day.
  const int total = *hours * 60 + *minutes;
  // "+23:59" is 1439 minutes and is kept; "+24:00" is 1440 and is refused.
  if (total >= MINUTES_PER_DAY) return false;
  t.offset_minutes = text[pos] == '-' ? -total : total;
  return true;
}

// The ISO form of `text` when it matches the accepted layout and names a valid
// date-time.
[[nodiscard]] std::optional<std::string> iso_text(std::string_view text) {
  const std::optional<int> year = digits_at(text, 0, 4);
  const std::optional<int> month = digits_at(text, 5, 2);
  const std::optional<int> day = digits_at(text, 8, 2);
  // The day parse proves that at least ten characters exist, which is what makes text[4] and
  // text[7] valid reads.
  if (!year || !month || !day || text[4] != '-' || text[7] != '-') return std::nullopt;
  DateTime t;
  // A text of exactly ten characters is a bare date: midnight, with no offset.
  if (text.size() > DATE_LENGTH) {
    if (text[DATE_LENGTH] != 'T' || text.size() < DATE_TIME_LENGTH || text[13] != ':' ||
        text[16] != ':') {
      return std::nullopt;
    }
    const std::optional<int> hour = digits_at(text, 11, 2);
    const std::optional<int> minute = digits_at(text, 14, 2);
    const std::optional<int> second = digits_at(text, 17, 2);
    if (!hour || !minute || !second) return std::nullopt;
    t.hour = *hour;
    t.minute = *minute;
    t.second = *second;
    if (!read_fraction_and_zone(text, DATE_TIME_LENGTH, t)) return std::nullopt;
  }

  t.date = chrono::year_month_day{chrono::year{*year}, chrono::month{static_cast<unsigned>(*month)},
                                  chrono::day{static_cast<unsigned>(*day)}};
  // Two-digit fields can hold up to 99, so the ranges are enforced here. A leap second of 60 is
  // refused, and so is any month or day that chrono finds invalid.
  if (*year < 1 || !t.date.ok() || t.minute > 59 || t.second > 59) return std::nullopt;
  if (t.hour == 24) {
    if (t.minute != 0 || t.second != 0 || t.microsecond != 0) return std::nullopt;
    t.hour = 0;
    // "2023-12-31T24:00:00" rolls over to 2024-01-01T00:00:00.
    t.date = chrono::year_month_day{chrono::sys_days{t.date} + chrono::days{1}};
    // Rolling past 9999-12-31 would need a five-digit year, which the layout cannot express.
    if (static_cast<int>(t.date.year()) > 9999) return std::nullopt;
  } else if (t.hour > 23) {
    return std::nullopt;
  }
  return format(t);
}

// `rest` read as an unsigned base-62 numeral of 1 to MAX_BASE62_DIGITS digits.
[[nodiscard]] std::optional<std::uint64_t> base62(std::string_view rest) {
  if (rest.empty() || rest.size() > MAX_BASE62_DIGITS) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : rest) {
    // A character's position in GRAPH_ALPHABET is its digit value.
    const std::size_t digit = recover::GRAPH_ALPHABET.find(c);
    if (digit == std::string_view::npos) return std::nullopt;
    value = value * recover::GRAPH_ALPHABET.size() + digit;
  }
  return value;
}

// `text` as a plain decimal: 1 to 13 digits, optionally "." and 1 to 6 digits.
[[nodiscard]] std::optional<double> decimal(std::string_view text) {
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  const auto all_digits = [](std::string_view part) {
    for (const char c : part) {
      if (!is_digit(c)) return false;
    }
    return true;
  };
  if (whole.empty() || whole.size() > MAX_WHOLE_DIGITS || !all_digits(whole)) return std::nullopt;
  if (dot != std::string_view::npos &&
      (fraction.empty() || fraction.size() > MAX_FRACTION_DIGITS || !all_digits(fraction))) {
    return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The UTC date-time `seconds` after the epoch, rounded to the microsecond.
[[nodiscard]] std::optional<std::string> timestamp_text(double seconds) {
  // Scaling comes before the range check. For example, 1700000000000 is at or above 1e11, so it
  // becomes 1700000000 seconds.
  if (seconds >= MILLISECONDS_FROM) seconds /= 1000.0;
  // Written as a negated range test, so any value outside 0 to LATEST_TIMESTAMP fails.
  if (!(seconds >= 0.0 && seconds <= LATEST_TIMESTAMP)) return std::nullopt;
  double whole = 0;
  const double fraction = std::modf(seconds, &whole);
  // The default rounding mode rounds half to even.
  auto micro = static_cast<std::int64_t>(std::nearbyint(fraction * MICROSECONDS_PER_SECOND));
  auto total = static_cast<std::int64_t>(whole);
  // A fraction such as 0.9999996 rounds to 1000000 microseconds, which carries one whole second.
  if (micro >= MICROSECONDS_PER_SECOND) {
    total += 1;
    micro -= MICROSECONDS_PER_SECOND;
  }
  // total is never negative here, so / and % give the day count and the second of the day
  // directly.
  const std::int64_t of_day = total % SECONDS_PER_DAY;
  DateTime t;
  t.date = chrono::year_month_day{chrono::sys_days{chrono::days{total / SECONDS_PER_DAY}}};
  t.hour = static_cast<int>(of_day / 3600);
  t.minute = static_cast<int>(of_day / 60 % 60);
  t.second = static_cast<int>(of_day % 60);
  t.microsecond = static_cast<int>(micro);
  t.offset_minutes = 0;
  return format(t);
}

}  // namespace

std::optional<std::string> date_metadata(const recover::Graph& graph, std::string_view reference) {
  if (recover::is_null_reference(reference)) return std::nullopt;
  const std::string_view record = graph.record(reference);
  // Only string records lose their prefix. An "n|" record stays whole, and its "|" keeps it from
  // matching the ISO layout or the decimal form.
  const std::string_view text =
      record.starts_with(STRING_PREFIX) ? record.substr(STRING_PREFIX.size()) : record;

  // The ISO layout is tried first. A digit-only string such as "s|1700000000" fails it and is read
  // later as a decimal number of seconds.
  if (std::optional<std::string> iso = iso_text(text)) return iso;
  if (record.starts_with(NUMBER_PREFIX)) {
    const std::optional<std::uint64_t> value = base62(record.substr(NUMBER_PREFIX.size()));
    if (!value) return std::nullopt;
    return timestamp_text(static_cast<double>(*value));
  }
  if (const std::optional<double> value = decimal(text)) return timestamp_text(*value);
  return std::nullopt;
}

}  // namespace corvane::discovery
