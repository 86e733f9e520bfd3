// load_json on raw bytes; an accepted text is written canonically and read back
// to an equal value. Read as UTF-8 text, the input is reported canonical exactly
// when it is what the writer writes for its value, and the document reader
// accepts and refuses it as the tree reader does and writes the same dump.
#include <optional>
#include <string>

#include "fuzz_input.h"
#include "recover/base/json.h"
#include "recover/base/json_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  fuzz::refusals_allowed([&] {
    const recover::Json value = recover::load_json_bytes(fuzz::bytes(data, size));
    std::string canonical;
    try {
      canonical = recover::dump_json(value);
    } catch (const recover::MalformedData&) {
      return;  // a text without a UTF-8 form, documented for dump_json
    }
    if (!(recover::load_json(canonical) == value)) __builtin_trap();
  });
  fuzz::refusals_allowed([&] {
    const std::string_view text = fuzz::text(data, size);
    recover::JsonTextShape shape;
    const recover::Json value = recover::load_json(text, shape);
    bool written_so = false;
    try {
      written_so = recover::dump_json(value) == text;
    } catch (const recover::MalformedData&) {
      written_so = false;  // a non-finite float: never canonical
    }
    if (shape.canonical != written_so) __builtin_trap();
  });
  {
    const std::string text(fuzz::text(data, size));
    std::string tree_refusal;
    std::optional<recover::Json> tree;
    try {
      tree = recover::load_json(text);
    } catch (const recover::RecoveryError& error) {
      tree_refusal = error.what();
    }
    try {
      const recover::JsonDocument document = recover::JsonDocument::parse(text);
      if (!tree) __builtin_trap();
      std::string tree_dump;
      std::string document_dump;
      try {
        tree_dump = recover::dump_json(*tree);
      } catch (const recover::MalformedData&) {
        tree_dump = "(none)";
      }
      try {
        document_dump = recover::dump_json(document.root());
      } catch (const recover::MalformedData&) {
        document_dump = "(none)";
      }
      if (tree_dump != document_dump) __builtin_trap();
    } catch (const recover::RecoveryError& error) {
      if (tree || tree_refusal != error.what()) __builtin_trap();
    }
  }
  return 0;
}
