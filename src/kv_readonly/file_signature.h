// The file signature of a status read; shared by the listing and the reads.
#pragma once

#include "kv_readonly/inventory.h"
#include "recover/platform/file_status.h"

namespace corvane::kv_readonly {

// The eight fields of `status`, times in nanoseconds. Throws std::overflow_error
// for a time outside the 64-bit nanosecond range (beyond the years 1678 to 2262).
[[nodiscard]] FileSignature signature_of(const recover::FileStatus& status);

// signature_of() of the status of a store file, after the checks of file_info()
// that look at metadata alone: a regular file and no reparse point ("Unsafe
// LevelDB file type."), no set-user-id, set-group-id or sticky bit ("Unsupported
// LevelDB file mode."), at most MAX_FILE bytes ("LevelDB file limit exceeded.").
[[nodiscard]] FileSignature checked_signature(const recover::FileStatus& status);

}  // namespace corvane::kv_readonly
