// The dates shown beside a conversation: seven date leaves of the conversation
// object, each read as an ISO 8601 text or as seconds or milliseconds since 1970.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "recover/graph.h"

namespace corvane::discovery {

// The conversation members read as dates, in this order.
inline constexpr std::array<std::string_view, 7> DATE_FIELDS = {
    "createdAt",    "createdAtIso",     "updatedAt", "updatedAtIso",
    "lastModified", "lastInteractedAt", "timestamp",
};

// The latest instant a numeric date may name: 2100-01-01T00:00:00Z, in seconds.
inline constexpr double LATEST_TIMESTAMP = 4102444800.0;
// Numbers at or above this are milliseconds, below it seconds.
inline constexpr double MILLISECONDS_FROM = 100000000000.0;

// The ISO text of the date leaf that `reference` names, or nothing:
//   - the null reference gives nothing;
//   - the record's text form (without an "s|" prefix) that wholly matches
//     YYYY-MM-DD[THH:MM:SS[.F{1,6}][Z|(+|-)HH:MM]] in ASCII digits is read as a
//     date-time and written back as YYYY-MM-DDTHH:MM:SS, ".ffffff" when the
//     microseconds are not zero, and the offset ("+00:00" for "Z", a zero offset
//     always with "+") only when the text had one. Hour 24 with zero minutes,
//     seconds and fraction is midnight of the next day; a text that matches but
//     names no valid date-time gives nothing. These texts are not range-checked;
//   - a record "n|" followed by 1 to 9 base-62 digits, or a text form of 1 to 13
//     ASCII digits optionally followed by "." and 1 to 6 digits, is a number of
//     seconds (milliseconds from MILLISECONDS_FROM on) that must lie within 0 and
//     LATEST_TIMESTAMP; it is written as the UTC date-time rounded to the
//     microsecond (half to even), with the offset "+00:00";
//   - anything else gives nothing.
// Refusals of the graph in reading the record pass on.
[[nodiscard]] std::optional<std::string> date_metadata(const recover::Graph& graph,
                                                       std::string_view reference);

}  // namespace corvane::discovery
