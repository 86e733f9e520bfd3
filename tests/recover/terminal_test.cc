// Whether a standard stream is a terminal, asked of a real pseudo-terminal, a pipe
// and a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "recover/platform/program_environment.h"
#include "recover/platform/unique_fd.h"
#include "support/temp_dir.h"

namespace corvane::recover {
namespace {

struct CloseStream {
  void operator()(std::FILE* stream) const { static_cast<void>(std::fclose(stream)); }
};
using Stream = std::unique_ptr<std::FILE, CloseStream>;

// A stream over the descriptor `fd`, which it then owns; null, with the
// descriptor closed, when none can be had.
Stream stream_of(int fd, const char* mode) {
  if (fd < 0) return nullptr;
  Stream stream(::fdopen(fd, mode));
  if (stream == nullptr) static_cast<void>(::close(fd));
  return stream;
}

TEST(TerminalTest, APseudoTerminalIsOne) {
  const UniqueFd controller(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(controller.valid());
  ASSERT_EQ(::grantpt(controller.get()), 0);
  ASSERT_EQ(::unlockpt(controller.get()), 0);
  const char* name = ::ptsname(controller.get());
  ASSERT_NE(name, nullptr);
  const Stream terminal = stream_of(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC), "r+");
  ASSERT_NE(terminal, nullptr);
  EXPECT_TRUE(is_terminal(terminal.get()));
}

TEST(TerminalTest, APipeOrAFileIsNone) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const Stream reading = stream_of(ends[0], "r");
  const Stream writing = stream_of(ends[1], "w");
  ASSERT_NE(reading, nullptr);
  ASSERT_NE(writing, nullptr);
  EXPECT_FALSE(is_terminal(reading.get()));
  EXPECT_FALSE(is_terminal(writing.get()));
  const corvane::testing::TempDir tmp;
  corvane::testing::write_file(tmp / "file", "");
  const Stream file = stream_of(::open((tmp / "file").c_str(), O_RDONLY | O_CLOEXEC), "r");
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(is_terminal(file.get()));
}

}  // namespace
}  // namespace corvane::recover
