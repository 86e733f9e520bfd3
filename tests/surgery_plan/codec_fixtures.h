// Helpers shared by the codec's tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/graph.h"
#include "recover/graph_reference.h"
#include "support/state_builder.h"

namespace corvane::surgery_plan::testing {

// What a successful call reports in the tables of cases (see refusal_or in
// support/refusal.h).
inline constexpr std::string_view ACCEPTED = "";

// A graph whose root is record 0, which must be a valid root record ("o|" will do);
// the other records are unreachable from it, so they may hold anything and are
// examined only when a test reads them.
inline recover::Graph graph_of(const std::vector<std::string>& records) {
  return recover::Graph(corvane::testing::compressed_graph(records, "0"));
}

// The canonical text of a value; integers and floats are written differently
// (1 and 1.0), as are 0.0 and -0.0, so equal texts mean equal kinds and values.
inline std::string text_of(const recover::Json& value) { return recover::dump_json(value); }

// The records appended to `graph` since it held `before` records.
inline std::vector<std::string> appended_since(const recover::Graph& graph, std::size_t before) {
  std::vector<std::string> records;
  for (std::size_t i = before; i < graph.size(); ++i) {
    records.push_back(*graph.element(i).as_text());
  }
  return records;
}

// Reference conversions for checking the codec's group arithmetic, done digit by
// digit on decimal text: slow, but independent of the limb arithmetic under test.
inline std::string reference_decimal(std::string_view numeral) {
  std::string decimal = "0";  // most significant digit first
  for (const char c : numeral) {
    auto carry = static_cast<unsigned>(recover::GRAPH_ALPHABET.find(c));
    for (auto digit = decimal.rbegin(); digit != decimal.rend(); ++digit) {
      const unsigned value = static_cast<unsigned>(*digit - '0') * 62 + carry;
      *digit = static_cast<char>('0' + value % 10);
      carry = value / 10;
    }
    for (; carry != 0; carry /= 10)
      decimal.insert(decimal.begin(), static_cast<char>('0' + carry % 10));
  }
  const std::size_t first = decimal.find_first_not_of('0');
  return first == std::string::npos ? "0" : decimal.substr(first);
}

inline std::string reference_base62(std::string_view decimal) {
  std::string number(decimal);
  std::string numeral;
  while (number.find_first_not_of('0') != std::string::npos) {
    std::string quotient;
    unsigned remainder = 0;
    for (const char c : number) {
      const unsigned current = remainder * 10 + static_cast<unsigned>(c - '0');
      quotient.push_back(static_cast<char>('0' + current / 62));
      remainder = current % 62;
    }
    numeral.push_back(recover::GRAPH_ALPHABET[remainder]);
    number = quotient;
  }
  if (numeral.empty()) return "0";
  std::reverse(numeral.begin(), numeral.end());
  return numeral;
}

}  // namespace corvane::surgery_plan::testing
