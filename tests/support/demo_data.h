// The demo data set: a made-up VS Code workspace storage root with one workspace
// per assessment status, for trying the recovery window step by step without
// touching real data (make demo) and for its screenshots.
#pragma once

#include <filesystem>

namespace corvane::testing {

// The directory name of the large workspace, the one to recover.
inline constexpr const char* DEMO_LARGE_ID = "4c1d7e0a9b2f4e6d8a3c5b7e9f1a2c4d";

// Writes into the existing, empty workspace storage root `storage`: a large
// workspace whose long conversation (over the default threshold of 1000 saved
// exchanges) has a saved summary, exchange pointers and a KV store written by the
// LevelDB library; a short one; one without conversations; one without the
// extension's row; one whose history size is unknown; one in an unsupported format;
// and one that cannot be read safely (a rollback journal beside its database).
void write_demo(const std::filesystem::path& storage);

}  // namespace corvane::testing
