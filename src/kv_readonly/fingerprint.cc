#include "kv_readonly/fingerprint.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <vector>

#include "kv_readonly/errors.h"
#include "kv_readonly/inventory.h"
#include "recover/platform/background.h"

namespace corvane::kv_readonly {

namespace {

// One file to digest, and what became of it.
struct FileDigest {
  const std::string* name = nullptr;
  std::uint64_t charged_before = 0;  // the recorded sizes of the files before it
  std::string digest;
  std::exception_ptr failure;
};

// Digests every file of `inventory` in two threads, which take the files in name
// order, one at a time. Each file is charged to a budget that starts where a read
// of the files one by one in name order stands when it reaches that file: at the
// recorded sizes of the files before it, which such a read, having got that far,
// has charged exactly. So the failure reported is the one a read in order meets
// first: that of the first file, by name, that fails.
std::map<std::string, std::string> digest_files(const Inventory& inventory) {
  std::vector<FileDigest> files;
  files.reserve(inventory.files.size());
  std::uint64_t charged = 0;
  for (const auto& [name, signature] : inventory.files) {
    files.push_back(FileDigest{&name, charged, {}, {}});
    charged += signature.size;
  }

  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> first_failure{files.size()};
  const auto work = [&] {
    for (;;) {
      const std::size_t at = next.fetch_add(1);
      if (at >= files.size() || at > first_failure.load()) return;
      FileDigest& file = files[at];
      try {
        Budget budget;
        budget.add(file.charged_before);
        file.digest = read_digest(inventory.root, *file.name, inventory.files, budget);
      } catch (...) {
        file.failure = std::current_exception();
        std::size_t earliest = first_failure.load();
        while (at < earliest && !first_failure.compare_exchange_weak(earliest, at)) {
        }
        return;
      }
    }
  };
  recover::on_two_threads(work);

  std::map<std::string, std::string> digests;
  for (FileDigest& file : files) {
    if (file.failure) std::rethrow_exception(file.failure);
    digests.emplace(*file.name, std::move(file.digest));
  }
  return digests;
}

}  // namespace

std::map<std::string, std::string> store_fingerprint(const std::filesystem::path& root) {
  return store_fingerprint(root, {});
}

std::map<std::string, std::string> store_fingerprint(
    const std::filesystem::path& root, const std::function<void()>& before_second_listing) {
  return at_boundary(CANNOT_FINGERPRINT, [&] {
    const Inventory first = inventory(root);
    std::map<std::string, std::string> digests = digest_files(first);
    if (before_second_listing) before_second_listing();
    const Inventory second = inventory(root);
    need(second.directory == first.directory && second.files == first.files, SOURCE_CHANGED);
    return digests;
  });
}

}  // namespace corvane::kv_readonly
