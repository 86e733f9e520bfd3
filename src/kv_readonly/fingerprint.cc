#include "kv_readonly/fingerprint.h"

#include "kv_readonly/errors.h"
#include "kv_readonly/inventory.h"

namespace corvane::kv_readonly {

std::map<std::string, std::string> store_fingerprint(const std::filesystem::path& root) {
  return store_fingerprint(root, {});
}

std::map<std::string, std::string> store_fingerprint(
    const std::filesystem::path& root, const std::function<void()>& before_second_listing) {
  return at_boundary(CANNOT_FINGERPRINT, [&] {
    const Inventory first = inventory(root);
    Budget budget;
    std::map<std::string, std::string> digests;
    // FileMap is ordered by name, so the files are read in ascending order.
    for (const auto& [name, signature] : first.files) {
      digests.emplace(name, read_digest(first.root, name, first.files, budget));
    }
    if (before_second_listing) before_second_listing();
    const Inventory second = inventory(root);
    need(second.directory == first.directory && second.files == first.files, SOURCE_CHANGED);
    return digests;
  });
}

}  // namespace corvane::kv_readonly
