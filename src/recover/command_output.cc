#include "recover/command_output.h"

#include "recover/platform/interruption.h"

namespace corvane::recover {

void hold_for_write() {
  hold_termination_signals();
  ignore_broken_pipe();
}

bool write_whole(std::FILE* stream, std::string_view text) noexcept {
  // fflush() reports what a buffered fwrite() kept back; ferror() also catches a
  // failure of an earlier write to the stream.
  const bool written =
      text.empty() || std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  const bool flushed = std::fflush(stream) == 0;
  return written && flushed && std::ferror(stream) == 0;
}

int report_committed(std::string_view text) noexcept {
  if (write_whole(stdout, text)) return EXIT_DONE;
  // Nothing more can be done when standard error fails too: the status tells.
  static_cast<void>(write_whole(stderr, CHANGED_UNREPORTED));
  static_cast<void>(write_whole(stderr, "\n"));
  static_cast<void>(write_whole(stderr, text));
  return EXIT_UNREPORTED;
}

int end_by_refusal(int status) noexcept {
  end_by_pending_signal();
  return status;
}

}  // namespace corvane::recover
