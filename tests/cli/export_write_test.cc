// How an export's file comes to be: whole or not at all, in a folder held open from
// the checks on, never inside a backup or workspace storage folder, and from a
// workspace without a KV store. Real workspaces, a real second process stopped by
// a real signal, and a folder that the user "nobody" may write but not read.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "context_plan/conversation_export.h"
#include "recover/base/json.h"
#include "recover/base/path_text.h"
#include "recover/platform/output_folder.h"
#include "recover/process_listing.h"
#include "support/fake_ps.h"
#include "support/recovery_workspace.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"
#include "support/unprivileged.h"
#include "surgery/export.h"
#include "surgery/kv_store.h"

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;
using corvane::testing::AFTER;
using corvane::testing::read_file;
using corvane::testing::SOURCE;
using corvane::testing::ToolResult;
using corvane::testing::ToolRun;
using recover::Json;
using recover::NamingMethod;

const fs::path PROGRAM = CORVANE_RECOVER_BINARY;

// The names in `folder`, sorted.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The sentence of the RecoveryError that `action` raises; "" when it returns.
template <typename Action>
std::string refusal_of(Action&& action) {
  try {
    action();
  } catch (const recover::RecoveryError& refusal) {
    return refusal.what();
  }
  return "";
}

class ExportWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.write("ps", "if [ -e '" + running_.string() +
                          "' ]; then printf 'init\\ncode\\n'; else printf 'init\\nbash\\n'; fi");
    fs::create_directory(tmp_ / "workspaceStorage");
    workspace_ = corvane::testing::make_recoverable_workspace(tmp_ / "workspaceStorage");
    fs::create_directory(scratch_);
    fs::create_directory(out_);
  }

  [[nodiscard]] ToolResult tool(std::vector<std::string> arguments) const {
    ToolRun run;
    run.arguments = std::move(arguments);
    run.search_path = fake_.search_path();
    return corvane::testing::run_tool(PROGRAM, run, scratch_, {});
  }

  [[nodiscard]] ToolResult export_to(const std::string& output,
                                     std::string_view conversation = SOURCE) const {
    return tool({"export", workspace_.string(), std::string(conversation), "--output", output});
  }

  corvane::testing::TempDir tmp_;
  corvane::testing::FakePs fake_;
  fs::path running_ = tmp_ / "editor-running";
  fs::path scratch_ = tmp_ / "scratch";
  fs::path out_ = tmp_ / "out";
  fs::path workspace_;
};

}  // namespace
}  // namespace corvane::cli

namespace corvane::recover {
// Test names and messages show the method's name.
void PrintTo(NamingMethod method, std::ostream* out) {
  *out << (method == NamingMethod::Unnamed ? "Unnamed" : "TemporaryEntry");
}
}  // namespace corvane::recover

namespace corvane::cli {
namespace {

// Both ways of writing the file before it is named.
class NamingTest : public ExportWriteTest, public ::testing::WithParamInterface<NamingMethod> {};

INSTANTIATE_TEST_SUITE_P(Methods, NamingTest,
                         ::testing::Values(NamingMethod::Unnamed, NamingMethod::TemporaryEntry),
                         [](const ::testing::TestParamInfo<NamingMethod>& method) {
                           return ::testing::PrintToString(method.param);
                         });

TEST_P(NamingTest, WritesOnlyTheNamedPrivateFile) {
  surgery::ExportSeams seams;
  seams.naming = GetParam();
  const surgery::ExportedFile exported =
      surgery::export_to_file(workspace_, SOURCE, out_ / "a.md", seams);
  EXPECT_EQ(exported.output, out_ / "a.md");
  EXPECT_EQ(entries(out_), std::vector<std::string>{"a.md"});
  EXPECT_EQ(read_file(out_ / "a.md").size(), exported.bytes);
  struct stat status {};
  ASSERT_EQ(::stat((out_ / "a.md").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600U);
}

TEST_P(NamingTest, ANameTakenWhileTheFileIsWrittenIsKeptAndNothingIsLeft) {
  surgery::ExportSeams seams;
  seams.naming = GetParam();
  seams.before_naming = [&] { corvane::testing::write_file(out_ / "a.md", "theirs"); };
  EXPECT_EQ(refusal_of([&] {
              static_cast<void>(surgery::export_to_file(workspace_, SOURCE, out_ / "a.md", seams));
            }),
            surgery::EXPORT_FILE_EXISTS);
  EXPECT_EQ(entries(out_), std::vector<std::string>{"a.md"});
  EXPECT_EQ(read_file(out_ / "a.md"), "theirs");
}

// The folder is the one opened before the render: a link put in its place while
// the conversation is read does not move the file.
TEST_P(NamingTest, AFolderSwappedForALinkDuringTheRenderIsNotFollowed) {
  fs::create_directory(tmp_ / "elsewhere");
  surgery::ExportSeams seams;
  seams.naming = GetParam();
  seams.after_render = [&] {
    fs::rename(out_, tmp_ / "moved");
    fs::create_directory_symlink(tmp_ / "elsewhere", out_);
  };
  static_cast<void>(surgery::export_to_file(workspace_, SOURCE, out_ / "a.md", seams));
  EXPECT_TRUE(fs::is_empty(tmp_ / "elsewhere"));
  EXPECT_EQ(entries(tmp_ / "moved"), std::vector<std::string>{"a.md"});
}

// A second process, stopped by a real signal once the whole text is written and
// synced but not yet named, leaves no file of that name; the unnamed file leaves
// nothing at all.
TEST_P(NamingTest, AnExportKilledBeforeItsFileIsNamedLeavesNoFile) {
  int reached[2];
  int hold[2];
  ASSERT_EQ(::pipe(reached), 0);
  ASSERT_EQ(::pipe(hold), 0);
  const std::string path = fake_.search_path();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(reached[0]);
    ::close(hold[1]);
    if (::setenv("PATH", path.c_str(), 1) != 0) ::_exit(4);
    surgery::ExportSeams seams;
    seams.naming = GetParam();
    seams.before_naming = [&] {
      char byte = 'x';
      static_cast<void>(::write(reached[1], &byte, 1));
      // Held here until the signal ends the process: the parent never writes.
      static_cast<void>(::read(hold[0], &byte, 1));
      ::_exit(5);
    };
    try {
      static_cast<void>(surgery::export_to_file(workspace_, SOURCE, out_ / "a.md", seams));
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  ::close(reached[1]);
  ::close(hold[0]);
  char byte = 0;
  ASSERT_EQ(::read(reached[0], &byte, 1), 1) << "the export did not reach its naming";
  ASSERT_EQ(::kill(child, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(reached[0]);
  ::close(hold[1]);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);

  EXPECT_FALSE(fs::exists(fs::symlink_status(out_ / "a.md")));
  if (GetParam() == NamingMethod::Unnamed) {
    EXPECT_TRUE(fs::is_empty(out_));
  }
  // The name is free for the next try.
  EXPECT_EQ(export_to((out_ / "a.md").string()).exit_code, 0);
}

// A folder of "nobody" that it may write but not read, or read but not write, is
// refused before anything is written or read: the export could not sync the
// first, so it would not know its file kept, and could not name a file in the
// second.
TEST_F(ExportWriteTest, AFolderThatCannotBeReadOrWrittenIsRefusedAndLeftEmpty) {
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(out_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  for (const mode_t mode : {0300, 0500}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(out_.c_str(), mode), 0);
    const auto outcome = corvane::testing::outcome_as_nobody([&] {
      try {
        static_cast<void>(surgery::export_to_file(workspace_, SOURCE, out_ / "a.md"));
      } catch (const recover::RecoveryError& refusal) {
        if (std::string(refusal.what()) != surgery::EXPORT_FOLDER_UNUSABLE) {
          throw std::exception();
        }
        throw;
      }
    });
    EXPECT_EQ(outcome, corvane::testing::Outcome::Refused);
    ASSERT_EQ(::chmod(out_.c_str(), 0700), 0);
    EXPECT_TRUE(fs::is_empty(out_));
  }
  // Its own private folder takes the file, named by a user without privileges.
  EXPECT_EQ(corvane::testing::outcome_as_nobody([&] {
              static_cast<void>(surgery::export_to_file(workspace_, SOURCE, out_ / "a.md"));
            }),
            corvane::testing::Outcome::NoError);
  EXPECT_EQ(entries(out_), std::vector<std::string>{"a.md"});
  struct stat status {};
  ASSERT_EQ(::stat((out_ / "a.md").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, nobody->pw_uid);
  EXPECT_EQ(status.st_mode & 07777, 0600U);
}

// Outputs inside a backup folder or a workspace storage folder, each refused with
// its sentence while the editor runs: the path is checked before the guard, so
// before anything is read.
TEST_F(ExportWriteTest, OutputsInsideKeptFoldersAreRefusedBeforeAnythingIsRead) {
  const fs::path backups = tmp_ / "backups";
  const ToolResult recovered = tool({"recover", workspace_.string(), std::string(SOURCE),
                                     "--backup-folder", backups.string(), "--yes", "--json"});
  ASSERT_EQ(recovered.exit_code, 0) << recovered.err;
  const fs::path backup =
      recover::text_path(*recover::load_json(recovered.out).find("backup_directory")->as_text());
  // A corvane-quarantine backup root holds its folders directly.
  const fs::path quarantine_backup = tmp_ / "root" / "quarantine-20261217-0a0b";
  fs::create_directories(quarantine_backup);
  corvane::testing::write_file(quarantine_backup / "manifest.json", "{}");
  const fs::path other_storage = tmp_ / "other" / "0123456789abcdef0123456789abcdef";
  fs::create_directories(other_storage);
  corvane::testing::write_file(other_storage / "state.vscdb", "");
  fs::create_directories(tmp_ / "plain" / "quarantine-notes");

  struct Case {
    fs::path output;
    std::string sentence;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {backup / "notes.md", surgery::EXPORT_INSIDE_BACKUP},
      {backup / surgery::KV_COPY_NAME / "notes.md", surgery::EXPORT_INSIDE_BACKUP},
      {backups / ".quarantine-backups" / "notes.md", surgery::EXPORT_INSIDE_BACKUP},
      {quarantine_backup / "notes.md", surgery::EXPORT_INSIDE_BACKUP},
      {workspace_ / "notes.md", surgery::EXPORT_INSIDE_STORAGE},
      {other_storage / "notes.md", surgery::EXPORT_INSIDE_STORAGE},
      // A folder named like a backup that holds no manifest is a folder like any.
      {tmp_ / "plain" / "quarantine-notes" / "notes.md", ""},
  };
  const std::string backup_before = read_file(backup / "manifest.json");
  corvane::testing::write_file(running_, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output.string());
    const ToolResult run = export_to(c.output.string());
    EXPECT_EQ(run.exit_code, 1);
    // Accepted paths reach the guard, which refuses while the editor runs.
    const std::string sentence = c.sentence.empty() ? recover::GUARD_EDITOR_RUNNING : c.sentence;
    EXPECT_EQ(run.err, "Recovery refused: " + sentence + "\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(c.output)));
  }
  // The backup still undoes.
  fs::remove(running_);
  EXPECT_EQ(read_file(backup / "manifest.json"), backup_before);
  const ToolResult undo = tool({"undo", workspace_.string(), std::string(SOURCE), backup.string()});
  EXPECT_EQ(undo.exit_code, 0) << undo.err;
}

TEST_F(ExportWriteTest, AnOutputNamingAFolderIsAUsageError) {
  for (const std::string& output : {out_.string() + "/", out_.string() + "/new/"}) {
    SCOPED_TRACE(output);
    const ToolResult run = export_to(output);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
  }
  // Past the command line, the library refuses such a name too.
  EXPECT_EQ(refusal_of([&] {
              static_cast<void>(surgery::export_to_file(workspace_, SOURCE, out_ / "."));
            }),
            surgery::EXPORT_NOT_A_FILE);
  EXPECT_TRUE(fs::is_empty(out_));
}

// A workspace without a KV store: inline histories export, a history kept in the
// store is refused with its own sentence.
TEST_F(ExportWriteTest, AWorkspaceWithoutAKvStoreExportsItsInlineHistories) {
  struct Case {
    const char* name;
    fs::path removed;  // what of the store is taken away
  };
  const fs::path parent = workspace_ / surgery::KV_STORE_PARENT;
  const std::vector<Case> cases = {{"store", parent / surgery::KV_STORE_NAME},
                                   {"extension folder", parent}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(c.removed);
    const fs::path inline_output = out_ / (std::string(c.name) + "-inline.md");
    const ToolResult run = export_to(inline_output.string(), AFTER);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(read_file(inline_output).find("- Exchanges: 1\n"), std::string::npos);

    const fs::path stored_output = out_ / (std::string(c.name) + "-stored.md");
    const ToolResult stored = export_to(stored_output.string());
    EXPECT_EQ(stored.exit_code, 1);
    EXPECT_EQ(stored.err,
              std::string("Recovery refused: ") + context_plan::HISTORY_NEEDS_STORE + "\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(stored_output)));
  }
}

// A store that appears while a workspace without one is exported is a change.
TEST_F(ExportWriteTest, AStoreAppearingDuringAnExportWithoutOneIsRefused) {
  const fs::path store = workspace_ / surgery::KV_STORE_PARENT / surgery::KV_STORE_NAME;
  fs::remove_all(store);
  surgery::ExportSeams seams;
  seams.after_render = [&] { fs::create_directory(store); };
  EXPECT_EQ(refusal_of([&] {
              static_cast<void>(surgery::export_to_file(workspace_, AFTER, out_ / "a.md", seams));
            }),
            "KV store changed.");
  EXPECT_TRUE(fs::is_empty(out_));
}

}  // namespace
}  // namespace corvane::cli
