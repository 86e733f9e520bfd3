#include "discovery/file_access.h"

#include <optional>

#include "recover/base/errors.h"
#include "recover/platform/directory_listing.h"

namespace corvane::discovery {

std::vector<std::string> directory_names(const std::filesystem::path& directory,
                                         std::size_t max_entries, const char* too_many) {
  recover::DirectoryListing listing(directory);
  std::vector<std::string> names;
  // Each pass adds a name or ends the loop; the count check bounds it.
  while (std::optional<std::string> name = listing.next()) {
    recover::require(names.size() < max_entries, too_many);
    names.push_back(std::move(*name));
  }
  return names;
}

}  // namespace corvane::discovery
