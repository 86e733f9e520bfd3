// Generated values survive dump -> load -> equality, and the dump is always
// canonical: pure ASCII, no white space outside strings, stable on a second pass.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>

#include "recover/base/json.h"
#include "recover/base/utf8.h"

namespace corvane::recover {
namespace {

class ValueGenerator {
 public:
  explicit ValueGenerator(std::uint32_t seed) : random_(seed) {}

  Json value(int depth) {
    const int kind = pick(depth >= 4 ? 5 : 7);
    switch (kind) {
      case 0:
        return Json(nullptr);
      case 1:
        return Json(pick(2) == 1);
      case 2:
        return Json(integer());
      case 3:
        return Json(finite_double());
      case 4:
        return Json(text());
      case 5: {
        JsonArray items;
        for (int i = pick(5); i > 0; --i) items.push_back(value(depth + 1));
        return Json(std::move(items));
      }
      default: {
        JsonObject members;
        for (int i = pick(5); i > 0; --i) {
          members.push_back({text() + "#" + std::to_string(i), value(depth + 1)});
        }
        return Json(std::move(members));
      }
    }
  }

 private:
  int pick(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }

  JsonInteger integer() {
    std::string digits = pick(2) ? "-" : "";
    digits.push_back(static_cast<char>('1' + pick(9)));
    for (int i = pick(40); i > 0; --i) digits.push_back(static_cast<char>('0' + pick(10)));
    return JsonInteger{digits};
  }

  double finite_double() {
    for (;;) {
      const double candidate = std::bit_cast<double>(random_());
      if (std::isfinite(candidate)) return candidate;
    }
  }

  std::string text() {
    static constexpr std::uint32_t POOL[] = {'a',    'Z',    '"',    '\\',    '/',     '\n',
                                             0x01,   0x1F,   0x7F,   0xE9,    0x2028,  0xFEFF,
                                             0xD800, 0xDBFF, 0xDC00, 0xDFFF,  0x1F600, 0x10FFFF,
                                             ' ',    '\t',   0xFFFF, 0x10000, 0x80,    0x7FF};
    std::string out;
    std::uint32_t previous = 0;
    for (int i = pick(12); i > 0; --i) {
      const std::uint32_t next = POOL[pick(static_cast<int>(std::size(POOL)))];
      // A high surrogate followed by a low one is written as a pair escape, which
      // reads back as one astral code point: not a round trip by construction.
      if (previous >= 0xD800 && previous <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) continue;
      utf8::append(out, next);
      previous = next;
    }
    return out;
  }

  std::mt19937_64 random_;
};

// True when `dumped` has white space only inside strings.
bool white_space_only_inside_strings(const std::string& dumped) {
  bool in_string = false;
  for (std::size_t i = 0; i < dumped.size(); ++i) {
    const char c = dumped[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      return false;
    }
  }
  return true;
}

TEST(JsonRoundTrip, GeneratedValuesSurviveDumpAndLoad) {
  ValueGenerator generator(20261216);
  for (int round = 0; round < 3000; ++round) {
    const Json original = generator.value(0);
    const std::string dumped = dump_json(original);
    SCOPED_TRACE(dumped);
    for (const char c : dumped) {
      ASSERT_GE(static_cast<unsigned char>(c), 0x20);
      ASSERT_LE(static_cast<unsigned char>(c), 0x7E);
    }
    ASSERT_TRUE(white_space_only_inside_strings(dumped));
    const Json reloaded = load_json(dumped);
    ASSERT_EQ(reloaded, original);
    ASSERT_EQ(dump_json(reloaded), dumped);
  }
}

}  // namespace
}  // namespace corvane::recover
