// The system's texts as Qt strings and back.
//
// A text here is generalised UTF-8 (recover/json.h): it may hold lone surrogates,
// which is how path_text() carries the bytes of a file name that is not UTF-8.
// A QString is UTF-16 and holds lone surrogate units as well, so a text shown in an
// entry and edited there keeps them: from_qstring(to_qstring(t)) == t for every
// well-formed text t in which no high surrogate directly precedes a low one (the
// reader and path_text() never write such a pair; UTF-16 cannot tell it from the
// code point they stand for).
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace corvane::gui {

// `text` as UTF-16: each code point as its unit or surrogate pair, a lone surrogate
// as its own unit, and each byte that does not decode as U+FFFD.
[[nodiscard]] QString to_qstring(std::string_view text);

// `text` as generalised UTF-8: a surrogate pair as its code point, an unpaired
// surrogate unit as that surrogate code point.
[[nodiscard]] std::string from_qstring(const QString& text);

}  // namespace corvane::gui
