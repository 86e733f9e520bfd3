// run_command() on Windows: the program is found on the PATH (never in the current
// directory), started directly with CreateProcessW inside a job object of its own,
// its standard output read by a helper thread while this one waits for the
// deadline; the whole job is terminated on a timeout or too much output.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "recover/platform/run_command.h"
#include "recover/platform/unique_handle.h"

namespace corvane::recover {

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD READ_CHUNK = 64 * 1024;

[[noreturn]] void fail_last_error(const char* operation) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), operation);
}

[[nodiscard]] std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) fail_last_error("convert");
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, result.data(), length);
  return result;
}

[[nodiscard]] bool is_file(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// `program` looked up in the directories of PATH, in order, as is or with ".exe"
// added when it has no extension. The current directory is not searched, so a
// program planted beside the user's files is never the one started. A program
// named with a directory is taken as it is.
[[nodiscard]] std::optional<std::wstring> find_program(const std::wstring& program) {
  if (program.find_first_of(L"\\/:") != std::wstring::npos) {
    return is_file(program) ? std::optional(program) : std::nullopt;
  }
  const bool has_extension = program.find(L'.') != std::wstring::npos;
  const wchar_t* path = ::_wgetenv(L"PATH");
  if (path == nullptr) return std::nullopt;
  const std::wstring directories(path);
  std::size_t start = 0;
  // Each pass moves past one separator or ends the loop.
  while (start <= directories.size()) {
    std::size_t end = directories.find(L';', start);
    if (end == std::wstring::npos) end = directories.size();
    std::wstring directory = directories.substr(start, end - start);
    start = end + 1;
    if (directory.empty()) continue;
    if (directory.back() != L'\\' && directory.back() != L'/') directory.push_back(L'\\');
    const std::wstring candidate = directory + program;
    if (is_file(candidate)) return candidate;
    if (!has_extension && is_file(candidate + L".exe")) return candidate + L".exe";
  }
  return std::nullopt;
}

// One argument quoted so that the program's start-up code reads it back unchanged
// (backslashes are literal except before a quotation mark).
void append_quoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line.push_back(L'"');
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      line.append(2 * backslashes + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    backslashes = 0;
    line.push_back(c);
  }
  line.append(2 * backslashes, L'\\');
  line.push_back(L'"');
}

// What the reader thread has collected, shared with the waiting thread.
struct Collected {
  std::mutex mutex;
  std::condition_variable changed;
  std::string output;
  bool ended = false;      // end of output (all writers closed the pipe) or a read failure
  bool too_large = false;  // more than the bound arrived
};

void read_output(HANDLE pipe, std::size_t max_output, Collected& collected) {
  std::vector<char> chunk(READ_CHUNK);
  // Each pass reads at least one byte or ends the loop; the bound ends it too.
  for (;;) {
    DWORD got = 0;
    const bool read = ::ReadFile(pipe, chunk.data(), READ_CHUNK, &got, nullptr) != 0;
    const std::lock_guard lock(collected.mutex);
    if (!read || got == 0) {
      collected.ended = true;
      break;
    }
    collected.output.append(chunk.data(), got);
    if (collected.output.size() > max_output) {
      collected.too_large = true;
      break;
    }
  }
  collected.changed.notify_all();
}

}  // namespace

RunResult run_command(const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds time_limit, std::size_t max_output) {
  const Clock::time_point deadline = Clock::now() + time_limit;
  const std::optional<std::wstring> found = find_program(wide(program));
  if (!found) return RunResult{RunStatus::NotStarted, 0, {}};

  std::wstring line;
  append_quoted(line, *found);
  for (const std::string& argument : arguments) {
    line.push_back(L' ');
    append_quoted(line, wide(argument));
  }

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (::CreatePipe(&read_end, &write_end, &inheritable, 0) == 0) fail_last_error("pipe");
  const UniqueHandle output_reader(read_end);
  std::optional<UniqueHandle> output_writer(std::in_place, write_end);
  if (::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0) == 0) fail_last_error("pipe");
  const UniqueHandle null_device(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                               OPEN_EXISTING, 0, nullptr));
  if (!null_device.valid()) fail_last_error("open");

  // Closing the job's last handle ends everything still running in it.
  const UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) fail_last_error("job");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                sizeof limits) == 0) {
    fail_last_error("job");
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_device.get();
  startup.hStdOutput = output_writer->get();
  startup.hStdError = null_device.get();
  PROCESS_INFORMATION started{};
  if (::CreateProcessW(found->c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                       &started) == 0) {
    return RunResult{RunStatus::NotStarted, 0, {}};
  }
  const UniqueHandle process(started.hProcess);
  const UniqueHandle thread(started.hThread);
  if (::AssignProcessToJobObject(job.get(), process.get()) == 0) {
    static_cast<void>(::TerminateProcess(process.get(), 1));
    fail_last_error("job");
  }
  static_cast<void>(::ResumeThread(thread.get()));
  // Only the program holds the pipe's write end now, so its end is the end of output.
  output_writer.reset();

  Collected collected;
  std::thread reader(read_output, output_reader.get(), max_output, std::ref(collected));
  bool ended = false;
  bool too_large = false;
  {
    std::unique_lock lock(collected.mutex);
    collected.changed.wait_until(lock, deadline,
                                 [&] { return collected.ended || collected.too_large; });
    ended = collected.ended;
    too_large = collected.too_large;
  }
  const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::max(deadline - Clock::now(), Clock::duration::zero()));
  const bool exited =
      ended && !too_large &&
      ::WaitForSingleObject(process.get(), static_cast<DWORD>(remaining.count())) == WAIT_OBJECT_0;
  if (!exited) {
    // The job ends the program and whatever it started; the pipe then closes.
    static_cast<void>(::TerminateJobObject(job.get(), 1));
    static_cast<void>(::WaitForSingleObject(process.get(), INFINITE));
  }
  reader.join();
  if (!exited) {
    return RunResult{too_large ? RunStatus::OutputTooLarge : RunStatus::TimedOut, 0, {}};
  }
  DWORD exit_code = 0;
  if (::GetExitCodeProcess(process.get(), &exit_code) == 0) fail_last_error("exit code");
  return RunResult{RunStatus::Exited, static_cast<int>(exit_code), std::move(collected.output)};
}

}  // namespace corvane::recover
