/*
 * Lays out rows under headings as plain-text columns. Each column is as wide as its longest
 * heading or cell, counted in UTF-8 code points; cells are padded to that width and joined by two
 * spaces, and each line loses its trailing spaces. Each row needs a cell for every column, since
 * at() throws otherwise.
 */
#include "cli/text_table.h"

#include <algorithm>
#include <cstddef>

#include "recover/base/utf8.h"

namespace corvane::cli {

namespace {

constexpr std::string_view GAP = "  ";

void append_cell(std::string& line, std::string_view cell, std::size_t width, Align align) {
  // The min keeps a cell longer than its width from wrapping the unsigned subtraction. For width 5
  // and cell "ab" the padding is 3, so a right-aligned cell becomes "   ab".
  const std::size_t padding = width - std::min(width, recover::utf8::code_point_count(cell));
  if (align == Align::Right) line.append(padding, ' ');
  line.append(cell);
  if (align == Align::Left) line.append(padding, ' ');
}

std::string table_line(const std::vector<TextColumn>& columns,
                       const std::vector<std::string>& cells,
                       const std::vector<std::size_t>& widths, bool heading) {
  std::string line;
  for (std::size_t column = 0; column < columns.size(); ++column) {
    if (column > 0) line.append(GAP);
    // Headings read left to right whatever their cells' alignment.
    append_cell(line, cells.at(column), widths[column],
                heading ? Align::Left : columns[column].align);
  }
  // On an all-space line, find_last_not_of gives npos, and npos + 1 wraps to 0, leaving only the
  // line feed.
  line.erase(line.find_last_not_of(' ') + 1);
  line.push_back('\n');
  return line;
}

}  // namespace

std::string text_table(const std::vector<TextColumn>& columns,
                       const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  std::vector<std::string> headings;
  for (const TextColumn& column : columns) {
    widths.push_back(recover::utf8::code_point_count(column.heading));
    headings.push_back(column.heading);
  }
  for (const std::vector<std::string>& row : rows) {
    for (std::size_t column = 0; column < columns.size(); ++column) {
      widths[column] = std::max(widths[column], recover::utf8::code_point_count(row.at(column)));
    }
  }
  std::string table = table_line(columns, headings, widths, true);
  for (const std::vector<std::string>& row : rows) table += table_line(columns, row, widths, false);
  return table;
}

}  // namespace corvane::cli
