// Worker jobs: one storage operation at a time on a thread of its own, its outcome
// handed back to the window thread through a locked first-in first-out queue.
//
// The worker never touches a widget, a text variable or a controller field: the
// operation gets everything it needs captured by value before the job starts, and
// the completion handler it carries runs only when the window thread delivers the
// completion.
#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace corvane::app {

// A finished job waiting for the window thread.
struct Completion {
  // Calls the completion handler with the operation's result; empty after a failure.
  std::function<void()> deliver;
  // Empty after success; otherwise the sentence to show, never empty.
  std::string error;
};

// The only object the window thread and a worker share.
class CompletionQueue {
 public:
  void push(Completion completion);
  // The oldest completion, without waiting; none when the queue is empty.
  [[nodiscard]] std::optional<Completion> try_pop();

 private:
  std::mutex mutex_;
  std::deque<Completion> entries_;
};

// The sentence shown for a failed job: the error's own text when it is a
// recover::RecoveryError (or derived from one), JOB_FAILURE for anything else.
// Requires a non-null `error`.
[[nodiscard]] std::string failure_message(const std::exception_ptr& error);

// What a worker thread runs: the operation, turned into its completion.
using Task = std::function<Completion()>;

// A task that calls `operation()` and, when it returns, yields a completion that
// calls `handler(result)` (or `handler()` for an operation returning void). When
// the operation throws anything, the completion carries failure_message() of it
// and the handler is never called. Both must be copyable; the handler is moved
// into the completion, so it is destroyed on the window thread after it ran.
template <typename Operation, typename Handler>
[[nodiscard]] Task make_task(Operation operation, Handler handler) {
  return [operation = std::move(operation), handler = std::move(handler)]() mutable -> Completion {
    using Result = std::decay_t<std::invoke_result_t<Operation&>>;
    try {
      if constexpr (std::is_void_v<Result>) {
        operation();
        return Completion{[handler = std::move(handler)]() mutable { handler(); }, {}};
      } else {
        auto result = std::make_shared<Result>(operation());
        return Completion{
            [handler = std::move(handler), result]() mutable { handler(std::move(*result)); }, {}};
      }
    } catch (...) {
      return Completion{{}, failure_message(std::current_exception())};
    }
  };
}

// How far the running job has come, for a person watching: written by the worker,
// read by the window thread's timer.
class JobProgress {
 public:
  struct Step {
    std::size_t position = 0;  // from 1
    std::size_t total = 0;

    friend bool operator==(const Step&, const Step&) = default;
  };

  // Records that the job works on item `position` of `total`.
  void report(std::size_t position, std::size_t total);
  // Forgets the last report (before a new job starts).
  void clear();
  // The last report; none since the last clear().
  [[nodiscard]] std::optional<Step> last() const;

 private:
  mutable std::mutex mutex_;
  std::optional<Step> step_;
};

// Runs tasks, one at a time, each on a new thread that is joined, never detached:
// the thread of a task is joined when the next one starts and on destruction, so
// the program does not end while a job runs.
class JobThread {
 public:
  // `queue` must outlive this object.
  explicit JobThread(CompletionQueue& queue) : queue_(queue) {}
  ~JobThread();
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;

  // Starts `task` on a new thread that pushes its completion onto the queue and
  // ends. Requires that the previous task has pushed its completion (it is joined
  // here). When no thread can be started, a failure completion is pushed instead,
  // so that every start yields exactly one completion.
  void start(Task task);

 private:
  CompletionQueue& queue_;
  std::thread thread_;
};

}  // namespace corvane::app
