/*
 * Implements the queue, thread and progress record that carry a job's outcome and position from a
 * worker to the window thread. Each of them guards its state with its own mutex. A start yields
 * one completion: the task's own, or a failure when no thread can be created.
 */
#include "app/jobs.h"

#include <system_error>

#include "app/texts.h"
#include "recover/base/errors.h"

namespace corvane::app {

void CompletionQueue::push(Completion completion) {
  const std::lock_guard lock(mutex_);
  entries_.push_back(std::move(completion));
}

std::optional<Completion> CompletionQueue::try_pop() {
  const std::lock_guard lock(mutex_);
  if (entries_.empty()) return std::nullopt;
  Completion oldest = std::move(entries_.front());
  entries_.pop_front();
  return oldest;
}

std::string failure_message(const std::exception_ptr& error) {
  try {
    // Rethrowing lets the catch clauses sort the error by type. A RecoveryError with empty text
    // falls through to JOB_FAILURE, like any other error.
    std::rethrow_exception(error);
  } catch (const recover::RecoveryError& refusal) {
    std::string sentence = refusal.what();
    if (!sentence.empty()) return sentence;
  } catch (...) {
    // Nothing about any other failure is kept: its text may hold a path or content.
  }
  return std::string(JOB_FAILURE);
}

JobThread::~JobThread() {
  if (thread_.joinable()) thread_.join();
}

void JobThread::start(Task task) {
  // Joining first makes a new start wait for the previous thread to end. Assigning over a joinable
  // std::thread would call std::terminate.
  if (thread_.joinable()) thread_.join();
  try {
    // The thread captures the queue by reference, which is why the queue must outlive this object.
    thread_ =
        std::thread([&queue = queue_, task = std::move(task)]() mutable { queue.push(task()); });
  } catch (const std::system_error&) {
    queue_.push(Completion{{}, std::string(JOB_FAILURE)});
  }
}

void JobProgress::report(std::size_t position, std::size_t total) {
  const std::lock_guard lock(mutex_);
  step_ = Step{.position = position, .total = total};
}

void JobProgress::clear() {
  const std::lock_guard lock(mutex_);
  step_.reset();
}

std::optional<JobProgress::Step> JobProgress::last() const {
  const std::lock_guard lock(mutex_);
  return step_;
}

}  // namespace corvane::app
