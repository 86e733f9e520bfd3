// Work started on a thread of its own, when the system gives one.
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace corvane::recover {

// Starts `task` on a thread of its own; where no thread can be had, it runs on the
// caller's thread when its result is first asked for. Either way get() gives the
// result, or throws what the task threw; a future let go unasked first waits for a
// task it started. Whatever `task` refers to must outlive the future.
template <class Task>
[[nodiscard]] std::future<std::invoke_result_t<std::decay_t<Task>>> in_background(Task&& task) {
  try {
    return std::async(std::launch::async, task);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, std::forward<Task>(task));
  }
}

// Runs `first` on a thread of its own while `second` runs on this one, and reports
// as though they had run one after the other: whatever `first` throws is thrown
// before anything `second` throws. Only for work that may run in either order,
// since both always run to their end.
template <class First, class Second>
void side_by_side(First&& first, Second&& second) {
  std::future<void> started = in_background(std::forward<First>(first));
  std::exception_ptr second_failure;
  try {
    second();
  } catch (...) {
    second_failure = std::current_exception();
  }
  started.get();
  if (second_failure) std::rethrow_exception(second_failure);
}

// Runs `work` on this thread and, when the system gives one, on one more thread at
// the same time; returns once both have ended. `work` must be safe to run twice at
// once and must not throw: it takes its share of a job from what it shares.
inline void on_two_threads(const std::function<void()>& work) {
  std::jthread helper;
  try {
    helper = std::jthread(work);
  } catch (const std::system_error&) {
    // No second thread to be had: this one does all of the work.
  }
  work();
}

}  // namespace corvane::recover
