// The lowest layer of the KV store reader: which files the store holds, their
// signatures, the per-operation budget, and the change-checked bounded read.
//
// The reader trusts nothing on disk. Every entry of the store directory must carry
// an accepted name and be a plain regular file, and must keep exactly the same
// signature from the moment it is listed until after it has been read. Comparing
// signatures can only reveal a change; keeping the editor from making one is the
// caller's process guard.
//
// inventory() and read() let operating-system errors (std::system_error, without
// paths) pass; the public entry points translate them at their boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv_readonly/limits.h"

namespace corvane::kv_readonly {

// Whole-name match of the accepted directory entries: CURRENT, LOCK, LOG,
// LOG.old, MANIFEST- with 1 to 20 ASCII digits, or 1 to 20 ASCII digits followed
// by .log, .ldb, .sst or .dbtmp.
[[nodiscard]] bool accepted_name(std::string_view name);

// A numbered log or table file: 1 to 20 ASCII digits, then .log, .ldb or .sst.
struct NumberedName {
  // The file number in decimal without leading zeros ("0" for all zeros), so two
  // names denote the same number exactly when these texts are equal, even past
  // 64 bits.
  std::string number;
  // The number, when it fits in 64 bits.
  std::optional<std::uint64_t> value;
  // ".log", ".ldb" or ".sst".
  std::string_view suffix;

  friend bool operator==(const NumberedName&, const NumberedName&) = default;
};

// The parts of `name` when it is a numbered log or table file, else nothing.
// `suffix` is a static string, not a view into `name`.
[[nodiscard]] std::optional<NumberedName> numbered(std::string_view name);

// The metadata of one file, compared as a whole: any change of content, size,
// link count or replacement of the file changes at least one field.
struct FileSignature {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t mode = 0;  // file type and permission bits
  std::uint64_t links = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::uint32_t attributes = 0;  // Windows file attribute bits; 0 elsewhere

  friend bool operator==(const FileSignature&, const FileSignature&) = default;
};

// Entry name -> signature. Ordered by name; listing order carries no meaning.
using FileMap = std::map<std::string, FileSignature, std::less<>>;

// The store's files at one moment. Two inventories describe an unchanged store
// when their `directory` and `files` are equal.
struct Inventory {
  std::filesystem::path root;  // as recover::checked_path() returned it
  FileSignature directory;     // of the root itself, not following a link
  FileMap files;

  friend bool operator==(const Inventory&, const Inventory&) = default;
};

// The signature of the store file `path`, after recover::checked_path() and
// recover::regular() (which refuse links and non-regular files with their own
// sentences). Refuses with "Unsafe LevelDB file type." for a non-regular file or
// a reparse point, "Unsupported LevelDB file mode." for a set-user-id, set-group-id
// or sticky bit, and "LevelDB file limit exceeded." above MAX_FILE bytes.
[[nodiscard]] FileSignature file_info(const std::filesystem::path& path);

// The inventory of the store directory `root`. Refuses with "Expected a LevelDB
// directory." when the root is not a directory, "LevelDB file count limit
// exceeded." past MAX_FILES entries, "Unsupported LevelDB directory entry." for a
// name outside accepted_name(), whatever file_info() refuses, and "LevelDB byte
// limit exceeded." once the sizes together pass MAX_TOTAL. Nothing is read.
[[nodiscard]] Inventory inventory(const std::filesystem::path& root);

// The bytes and entries one top-level operation may consume. One per operation,
// passed by reference to every read and decode step; not shared between threads.
// A budget that has refused must not be used again.
class Budget {
 public:
  // Charges `size` bytes; refuses with "LevelDB byte limit exceeded." once the
  // total passes MAX_TOTAL (exactly MAX_TOTAL is allowed).
  void add(std::uint64_t size);
  // Charges one entry; refuses with "LevelDB entry limit exceeded." once the count
  // passes MAX_ENTRIES.
  void entry();
  // Adds the bytes and entries charged to `other` when both totals stay within
  // their limits, and returns true; otherwise changes nothing and returns false.
  [[nodiscard]] bool absorb(const Budget& other);

  [[nodiscard]] std::uint64_t total() const { return total_; }
  [[nodiscard]] std::uint64_t entries() const { return entries_; }

 private:
  std::uint64_t total_ = 0;
  std::uint64_t entries_ = 0;
};

// The whole content of the file `name` of `root`, which must be the inventory's
// checked root, with `files` its name map. The file's signature is compared with
// the recorded one before opening, after opening, after reading and after
// closing; the content is read in chunks of at most 1 MiB, each charged to
// `budget` before the next is read. Refuses with "Required LevelDB file is
// missing." for a name that `files` lacks and "LevelDB source changed." for any
// mismatch, a short read or a file longer than recorded.
[[nodiscard]] std::vector<std::uint8_t> read(const std::filesystem::path& root,
                                             std::string_view name, const FileMap& files,
                                             Budget& budget);

// As read(), but keeps only the SHA-256 of the content: 64 lower-case hexadecimal
// characters. Every byte is charged to `budget` all the same.
[[nodiscard]] std::string read_digest(const std::filesystem::path& root, std::string_view name,
                                      const FileMap& files, Budget& budget);

}  // namespace corvane::kv_readonly
