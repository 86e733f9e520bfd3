// How the window's status bar shows the sentence in the status line.
#pragma once

namespace corvane::app {

enum class StatusKind {
  Working,  // a job runs
  Done,     // a step finished, or the window waits for the next one
  Refused,  // a job failed, or a request was refused before any job started
};

}  // namespace corvane::app
