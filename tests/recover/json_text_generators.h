// Generated JSON values, and texts written with every spelling other writers may
// choose: the inputs of the randomized reader and writer tests.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "recover/base/json.h"
#include "recover/base/utf8.h"

namespace corvane::recover {

// Values of every kind, nested a few levels; texts drawn from escapes, controls,
// surrogates and astral characters.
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

  // A number below `bound`.
  int pick(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }

  // A text of up to eleven characters, from ASCII, escapes, controls, surrogates
  // and astral characters.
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

 private:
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

  std::mt19937_64 random_;
};

// Writes values as other JSON writers may: every spelling choice is made at
// random, the canonical one among them, so some texts come out canonical and
// most do not.
class LooseWriter {
 public:
  explicit LooseWriter(std::uint32_t seed) : random_(seed) {}

  std::string write(const Json& value) {
    std::string out;
    space(out);
    write_value(out, value);
    space(out);
    return out;
  }

 private:
  bool chance(int in) { return std::uniform_int_distribution<int>(0, in - 1)(random_) == 0; }

  void space(std::string& out) {
    if (chance(12)) out.append(chance(2) ? " " : "\n\t");
  }

  void unit_escape(std::string& out, std::uint32_t unit) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, chance(20) ? "\\u%04X" : "\\u%04x", unit);
    out.append(buffer);
  }

  void write_text(std::string& out, std::string_view text) {
    out.push_back('"');
    for (std::size_t pos = 0; pos < text.size();) {
      const auto decoded = utf8::decode(text, pos, true);
      const std::uint32_t c = decoded->code_point;
      const std::string_view raw = text.substr(pos, decoded->length);
      pos += decoded->length;
      if (c >= 0x80 && chance(10)) {
        out.append(raw);
      } else if (c == '/' && chance(3)) {
        out.append("\\/");
      } else if (c >= 0x20 && c < 0x7F && chance(30)) {
        unit_escape(out, c);
      } else if (c == '\n' && chance(5)) {
        unit_escape(out, c);
      } else {
        const std::string canonical = dump_json(Json(std::string(raw)));
        out.append(canonical, 1, canonical.size() - 2);
        // Lower-case hex digits of the canonical escapes stay as they are; the
        // upper-case ones above make their own texts.
      }
    }
    out.push_back('"');
  }

  void write_value(std::string& out, const Json& value) {
    if (const JsonArray* items = value.as_array()) {
      out.push_back('[');
      for (std::size_t i = 0; i < items->size(); ++i) {
        if (i != 0) out.push_back(',');
        space(out);
        write_value(out, (*items)[i]);
        space(out);
      }
      out.push_back(']');
    } else if (const JsonObject* members = value.as_object()) {
      out.push_back('{');
      for (std::size_t i = 0; i < members->size(); ++i) {
        if (i != 0) out.push_back(',');
        space(out);
        write_text(out, (*members)[i].name);
        space(out);
        out.push_back(':');
        space(out);
        write_value(out, (*members)[i].value);
      }
      out.push_back('}');
    } else if (const std::string* text = value.as_text()) {
      write_text(out, *text);
    } else if (const double* number = value.as_float(); number != nullptr && chance(3)) {
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, chance(2) ? "%.17g" : "%.17e", *number);
      out.append(buffer);
    } else {
      out.append(dump_json(value));
    }
  }

  std::mt19937_64 random_;
};

}  // namespace corvane::recover
