// The pure half of the editor process guard: which command lists the processes on
// each operating system, how its output is decoded and parsed into process names,
// and which names count as VS Code or Electron. Nothing here runs a process, so the
// behaviour of every operating system can be exercised on any of them.
//
// Listing formats:
//   Windows        `tasklist /FO CSV /NH`: CSV records (double-quoted fields, "" for a
//                  quote inside one, comma separators, one record per line; a quoted
//                  field may span lines), no header. The first field is the image name.
//   Linux, macOS   `ps -A -o comm=`: one command name per line, no header. Linux prints
//                  the short command name, macOS the executable's full path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "recover/platform/operating_system.h"

namespace corvane::recover {

// The guard's fixed sentences.
inline constexpr const char* GUARD_UNSUPPORTED_SYSTEM =
    "Unsupported operating system for process guard.";
inline constexpr const char* GUARD_CANNOT_ESTABLISH = "Cannot establish that VS Code is closed.";
inline constexpr const char* GUARD_CANNOT_PARSE = "Cannot parse process listing.";
inline constexpr const char* GUARD_EDITOR_RUNNING =
    "VS Code or an Electron process is running; close it manually first.";

// A program, looked up on the executable search path, and its arguments (without
// the program name itself).
struct ListingCommand {
  std::string program;
  std::vector<std::string> arguments;
  friend bool operator==(const ListingCommand&, const ListingCommand&) = default;
};

// The process listing command of `system`. Refuses with GUARD_UNSUPPORTED_SYSTEM for
// OperatingSystem::Other.
[[nodiscard]] ListingCommand listing_command(OperatingSystem system);

// The listing command's raw standard output as text: it must be strict UTF-8 (on
// Windows: text in the system's ANSI code page, which is turned into UTF-8), else
// refuses with GUARD_CANNOT_ESTABLISH. Carriage return plus line feed and a lone
// carriage return both become a line feed, so the result ends lines with "\n" only.
[[nodiscard]] std::string decode_listing_output(std::string_view raw);

// The process names, in listing order, of decoded listing `text` in the format of
// `system`. Refuses with GUARD_CANNOT_PARSE when no name remains, when a Windows
// record has fewer than two fields or is not well-formed CSV, and with
// GUARD_UNSUPPORTED_SYSTEM for OperatingSystem::Other.
[[nodiscard]] std::vector<std::string> parse_process_names(OperatingSystem system,
                                                           std::string_view text);

// True when `name` (a bare command name or a path, with slashes or backslashes)
// names VS Code, a process from inside its application bundle, or an Electron
// process. `name` is UTF-8.
[[nodiscard]] bool is_editor_process_name(std::string_view name);

// Decodes, parses and tests a raw listing of `system`. Passes when it names no
// editor process; otherwise refuses with GUARD_EDITOR_RUNNING at the first
// matching name, or with the refusals of decode_listing_output and
// parse_process_names.
void check_process_listing(OperatingSystem system, std::string_view raw);

}  // namespace corvane::recover
