// The command lines hold conversation text in memory, and Ctrl-\ outside a write
// dumps core by default: each program turns dumps off for itself before anything
// else. Seen from outside while the program runs: the fake `ps` it starts reads
// its parent's limits and the owner of its /proc entry. Run as "nobody", the
// entry of a dumpable program belongs to nobody; Linux gives the entry of a
// program that is not dumpable to root.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_ps.h"
#include "support/fixture_ids.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace corvane::reliability {
namespace {

namespace fs = std::filesystem;

TEST(CoreDumpsTest, TheCommandLinesCannotDumpCore) {
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr) << "the user nobody is required";
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> arguments;
  };
  const std::vector<Case> cases = {
      {"corvane-recover check", CORVANE_RECOVER_BINARY, {"check"}},
      {"corvane-quarantine dry run",
       CORVANE_QUARANTINE_BINARY,
       {"--workspace-storage", "/nonexistent/0123456789abcdef0123456789abcdef", "--conversation",
        std::string(testing::CONVERSATION_1), "--backup-root", "/nonexistent/backups"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const testing::TempDir dir;
    const testing::FakePs fake;
    // Both written by the listing, which runs as nobody too.
    const fs::path seen = dir / "seen";
    fs::create_directory(seen);
    ASSERT_EQ(::chmod(seen.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(fake.directory().c_str(), 0755), 0);
    fake.write("ps", "grep '^Max core file size' /proc/$PPID/limits > '" + seen.string() +
                         "/limits'\n" + "stat -c %u /proc/$PPID/status > '" + seen.string() +
                         "/owner'\n" + "printf 'init\\nbash\\n'\n");
    testing::ToolRun run{test.arguments, fake.search_path()};
    run.as_nobody = true;
    const testing::ToolResult result = testing::run_tool(test.program, run, dir.path());
    ASSERT_TRUE(fs::exists(seen / "limits")) << "the listing did not run: " << result.err;

    // "Max core file size  <soft>  <hard>  bytes"
    std::istringstream limits(testing::read_file(seen / "limits"));
    std::string max, core, file, size, soft, hard;
    limits >> max >> core >> file >> size >> soft >> hard;
    EXPECT_EQ(soft, "0");
    EXPECT_EQ(hard, "0");
    EXPECT_EQ(testing::read_file(seen / "owner"), "0\n") << "the program is dumpable";
  }
}

}  // namespace
}  // namespace corvane::reliability
