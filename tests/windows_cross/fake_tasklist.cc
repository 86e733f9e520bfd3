// tasklist.exe for the end-to-end tests of the Windows programs, first on their
// PATH: prints a listing as `tasklist /FO CSV /NH` does, of a few system processes,
// and of Code.exe as well while the environment variable CORVANE_FAKE_EDITOR is set.
// Standard output is in text mode: each line feed goes out as CR LF.
#include <cstdio>
#include <cstdlib>

int main() {
  std::fputs(
      "\"System Idle Process\",\"0\",\"Services\",\"0\",\"8 K\"\n"
      "\"explorer.exe\",\"1204\",\"Console\",\"1\",\"52,116 K\"\n",
      stdout);
  if (std::getenv("CORVANE_FAKE_EDITOR") != nullptr) {
    std::fputs("\"Code.exe\",\"4312\",\"Console\",\"1\",\"120,884 K\"\n", stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
