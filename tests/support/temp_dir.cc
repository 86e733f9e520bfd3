/*
 * Creates a uniquely named directory under the system temporary directory with mkdtemp. On
 * destruction it gives owner read, write and search back to the root and to every subdirectory it
 * can reach, then deletes the tree, ignoring errors. Whole-file binary write and read helpers
 * throw std::runtime_error on failure.
 */
#include "support/temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace corvane::testing {

namespace {

// Tests change modes to make folders unreadable; give write and search back so
// removal reaches everything.
void make_removable(const std::filesystem::path& root) {
  // Errors land here instead of being thrown, so the destructor that calls this cannot throw from
  // the walk.
  std::error_code ignored;
  ::chmod(root.c_str(), 0700);
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Symlinked directories are skipped, so chmod, which follows links, never changes modes
    // outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
    // The walk stops at the first error, and whatever is still unreadable is left to remove_all,
    // which also ignores errors.
    if (ignored) break;
  }
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
  // mkdtemp replaces the six trailing X characters in place, so the string's own buffer becomes
  // the directory name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  make_removable(path_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& file, std::string_view content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write test file");
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read test file");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace corvane::testing
