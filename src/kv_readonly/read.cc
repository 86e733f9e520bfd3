// The change-checked, bounded read of one store file.
//
// The recorded signature is compared four times: before opening (by path), after
// opening and after reading (by the open file), and after closing (by path again).
// The content is read in chunks of at most 1 MiB, each charged to the budget
// before the next is read, and one extra single-byte read proves the file did not
// grow past its recorded size.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

#include "kv_readonly/coding.h"
#include "kv_readonly/errors.h"
#include "kv_readonly/file_signature.h"
#include "kv_readonly/inventory.h"
#include "recover/base/digest.h"
#include "recover/platform/file_status.h"

namespace corvane::kv_readonly {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t CHUNK = std::size_t{1} << 20;

// Reads the file `name` of `root` as described above. `Sink` provides
// `space(n)`, a writable span of exactly n bytes, and `take(n)`, called after n
// bytes were read into the last space.
template <class Sink>
void read_checked(const fs::path& root, std::string_view name, const FileMap& files, Budget& budget,
                  Sink& sink) {
  const auto found = files.find(name);
  need(found != files.end(), FILE_MISSING);
  const FileSignature& expected = found->second;
  const fs::path path = root / name;
  need(file_info(path) == expected, SOURCE_CHANGED);
  {
    const recover::ReadOnlyFile file(path);
    need(signature_of(file.status()) == expected, SOURCE_CHANGED);
    // The size is at most MAX_FILE (file_info checked it), so this loop runs at
    // most MAX_FILE / CHUNK times plus one per short read, and a short read of
    // zero bytes ends it.
    std::uint64_t remaining = expected.size;
    while (remaining != 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, remaining));
      const std::size_t got = file.read_some(sink.space(want));
      need(got != 0, SOURCE_CHANGED);
      budget.add(got);
      sink.take(got);
      remaining -= got;
    }
    std::uint8_t extra = 0;
    need(file.read_some({&extra, 1}) == 0, SOURCE_CHANGED);
    need(signature_of(file.status()) == expected, SOURCE_CHANGED);
  }
  need(file_info(path) == expected, SOURCE_CHANGED);
}

// Collects the content into one buffer of the recorded size.
class BufferSink {
 public:
  explicit BufferSink(std::uint64_t size) : bytes_(static_cast<std::size_t>(size)) {}
  [[nodiscard]] std::span<std::uint8_t> space(std::size_t n) {
    return std::span(bytes_).subspan(filled_, n);
  }
  void take(std::size_t n) { filled_ += n; }
  [[nodiscard]] std::vector<std::uint8_t> release() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t filled_ = 0;
};

// Feeds the content to a SHA-256 through one chunk-sized buffer, left unfilled
// until a read fills it.
class DigestSink {
 public:
  [[nodiscard]] std::span<std::uint8_t> space(std::size_t n) { return {chunk_.get(), n}; }
  void take(std::size_t n) { hash_.update(Bytes(chunk_.get(), n)); }
  [[nodiscard]] std::string hex_digest() { return hash_.hex_digest(); }

 private:
  std::unique_ptr<std::uint8_t[]> chunk_ = std::make_unique_for_overwrite<std::uint8_t[]>(CHUNK);
  recover::Sha256Stream hash_;
};

}  // namespace

std::vector<std::uint8_t> read(const fs::path& root, std::string_view name, const FileMap& files,
                               Budget& budget) {
  const auto found = files.find(name);
  need(found != files.end(), FILE_MISSING);
  BufferSink sink(found->second.size);
  read_checked(root, name, files, budget, sink);
  return sink.release();
}

std::string read_digest(const fs::path& root, std::string_view name, const FileMap& files,
                        Budget& budget) {
  DigestSink sink;
  read_checked(root, name, files, budget, sink);
  return sink.hex_digest();
}

}  // namespace corvane::kv_readonly
