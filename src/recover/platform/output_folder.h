// A folder that a new file appears in whole or not at all, the folder held open
// from the first check to the file's naming.
//
// The folder is opened once, and every later call works relative to that open
// folder: renaming it, or putting a link in its place, after it was opened cannot
// move where the file appears. The content goes to a file without a name (Linux's
// O_TMPFILE) or, where the system or its file system has none, to a temporary
// entry ".corvane-" followed by 16 random hexadecimal digits and ".partial"; it is
// synced, then given its name by a call that never replaces an existing entry
// (linkat of the unnamed file; renameat2 with RENAME_NOREPLACE, else link and
// unlink, for a temporary entry; MoveFileExW without replacing on Windows), and
// the folder is synced. A failure leaves nothing behind: an unnamed file vanishes
// with its descriptor, a temporary entry is removed again, and a name given but
// not made durable is removed again. A process killed at any moment leaves no
// file under the name, the content being whole before the name exists; only the
// temporary-entry method can leave that entry behind.
//
// Failures are std::system_error naming only the operation; they carry no path.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#ifndef _WIN32
#include "recover/platform/unique_fd.h"
#endif

namespace corvane::recover {

// How the content is written before it is named. Unnamed tries an unnamed file
// first and takes a temporary entry where the folder cannot hold one; tests ask
// for TemporaryEntry to run the fallback where unnamed files work.
enum class NamingMethod { Unnamed, TemporaryEntry };

// What publish() did with the name.
enum class Published { Named, NameTaken };

class OutputFolder {
 public:
  // Opens the directory `folder` for reading, its last component not followed (a
  // link fails) and never inherited by a child. A folder this process may not
  // read fails too: the folder is synced through this descriptor.
  explicit OutputFolder(const std::filesystem::path& folder);
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // Whether the folder holds an entry called `name` of any kind, a dangling link
  // included.
  [[nodiscard]] bool holds(const std::filesystem::path& name) const;

  // Writes `content` to a new file called `name` (one component, neither "." nor
  // ".."; anything else fails with EINVAL) in the folder, owned by this user with
  // permission bits exactly 0600 (set explicitly, whatever the file-creation
  // mask), as described above. `before_naming` is called once the content is
  // durable and before the name is given, once for each method tried: a seam for
  // tests, which stop the process there. NameTaken when an entry of that name
  // exists at the moment of naming; nothing of this call is left then.
  [[nodiscard]] Published publish(const std::filesystem::path& name, std::string_view content,
                                  NamingMethod method = NamingMethod::Unnamed,
                                  const std::function<void()>& before_naming = {}) const;

 private:
#ifdef _WIN32
  void* handle_;
  std::filesystem::path folder_;
#else
  UniqueFd fd_;
#endif
};

}  // namespace corvane::recover
