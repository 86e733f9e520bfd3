// Plain-text tables for a terminal: columns padded to their widest cell, counted
// in code points so that non-ASCII workspace names line up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::cli {

enum class Align { Left, Right };

struct TextColumn {
  std::string heading;
  Align align = Align::Left;
};

// The heading line and one line per row, each ending with a line feed; columns
// are separated by two spaces and trailing spaces are dropped. Every row holds one
// cell per column.
[[nodiscard]] std::string text_table(const std::vector<TextColumn>& columns,
                                     const std::vector<std::vector<std::string>>& rows);

}  // namespace corvane::cli
