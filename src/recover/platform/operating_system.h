// The operating systems this program knows, and the one it was built for. Code
// whose behaviour differs by system takes an OperatingSystem parameter, defaulted
// to current_operating_system(), so that every system's behaviour can be exercised
// on any of them.
#pragma once

namespace corvane::recover {

enum class OperatingSystem { Linux, MacOS, Windows, Other };

// The operating system this program was built for.
[[nodiscard]] constexpr OperatingSystem current_operating_system() {
#if defined(_WIN32)
  return OperatingSystem::Windows;
#elif defined(__APPLE__) && defined(__MACH__)
  return OperatingSystem::MacOS;
#elif defined(__linux__)
  return OperatingSystem::Linux;
#else
  return OperatingSystem::Other;
#endif
}

}  // namespace corvane::recover
