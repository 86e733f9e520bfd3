// Keeping conversation text out of crash dumps.
//
// The programs hold conversation text in memory, and a core dump (a crash, or
// Ctrl-\ outside a write, whose default action dumps core) would copy it into a
// file that outlives the run. Each program turns dumps off for itself first thing
// in main.
#pragma once

namespace corvane::recover {

// Turns crash dumps of this process off for the rest of its life:
//  - POSIX: the core file size limit, soft and hard, becomes 0 (inherited by the
//    programs it starts); on Linux the process is also made non-dumpable, which
//    covers a core pattern that pipes to a collector and keeps other processes of
//    the same user from reading its memory.
//  - Windows: no fault dialog, and a Windows Error Reporting report made all the
//    same leaves the heap out. An administrator's LocalDumps setting is beyond a
//    program's reach.
// Throws std::system_error when the POSIX limit cannot be set.
void disable_core_dumps();

}  // namespace corvane::recover
