/*
 * Checks the background-job plumbing. failure_message turns a thrown exception into a user
 * sentence. make_task wraps an operation and a result handler into a Task, and calling the Task
 * yields a Completion. JobThread runs Tasks off the calling thread and pushes each Completion onto
 * a CompletionQueue. The handler runs only when the caller invokes deliver, so results reach the
 * caller by polling try_pop and then delivering.
 */
#include "app/jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "app/texts.h"
#include "recover/base/errors.h"

namespace corvane::app {
namespace {

using namespace std::chrono_literals;

// A subclass shows that the sentence is kept for any type deriving from RecoveryError, not only
// the exact type.
class DerivedRefusal : public recover::RecoveryError {
 public:
  DerivedRefusal() : recover::RecoveryError("A derived refusal.") {}
};

// Runs the thrower inside a catch-all so that failure_message receives the exception through
// current_exception. The fallback text marks a thrower that returned normally.
std::string message_of(const std::function<void()>& fail) {
  try {
    fail();
  } catch (...) {
    return failure_message(std::current_exception());
  }
  return "nothing thrown";
}

TEST(FailureMessage, ARecoveryErrorKeepsItsSentence) {
  EXPECT_EQ(message_of([] { throw recover::RecoveryError("Workspace changed. Scan again."); }),
            "Workspace changed. Scan again.");
  EXPECT_EQ(message_of([] { throw DerivedRefusal(); }), "A derived refusal.");
}

TEST(FailureMessage, EveryOtherFailureGetsTheOneFixedSentence) {
  // Other exception types never pass their text on, including MalformedData and a thrown int. In
  // the first case the path must not appear in the message.
  EXPECT_EQ(message_of([] { throw std::runtime_error("/home/ada/secret.vscdb"); }), JOB_FAILURE);
  EXPECT_EQ(message_of([] { throw std::system_error(std::make_error_code(std::errc::io_error)); }),
            JOB_FAILURE);
  EXPECT_EQ(message_of([] { throw recover::MalformedData("bad bytes"); }), JOB_FAILURE);
  EXPECT_EQ(message_of([] { throw 42; }), JOB_FAILURE);
}

TEST(FailureMessage, AnEmptyRefusalSentenceStillShowsASentence) {
  // An empty RecoveryError message falls back to JOB_FAILURE, so the user never gets a blank
  // sentence.
  EXPECT_EQ(message_of([] { throw recover::RecoveryError(""); }), JOB_FAILURE);
}

TEST(MakeTask, SuccessDeliversTheResultToTheHandler) {
  std::string delivered;
  Task task = make_task([] { return std::string("result"); },
                        [&delivered](std::string result) { delivered = std::move(result); });
  // Calling the task runs the operation and holds its result, but the handler waits for deliver.
  Completion completion = task();
  EXPECT_TRUE(completion.error.empty());
  EXPECT_TRUE(delivered.empty()) << "the handler runs only on delivery";
  completion.deliver();
  EXPECT_EQ(delivered, "result");
}

TEST(MakeTask, AVoidOperationCallsAHandlerWithoutArguments) {
  int calls = 0;
  // A void operation pairs with a handler that takes no arguments, and deliver is still set on
  // success.
  Completion completion = make_task([] {}, [&calls] { ++calls; })();
  ASSERT_TRUE(completion.deliver);
  completion.deliver();
  EXPECT_EQ(calls, 1);
}

TEST(MakeTask, FailureCarriesTheSentenceAndNeverCallsTheHandler) {
  int calls = 0;
  // On failure, error holds the sentence and deliver is empty, so callers must test deliver before
  // calling it.
  Completion completion =
      make_task([]() -> int { throw std::runtime_error("detail"); }, [&calls](int) { ++calls; })();
  EXPECT_EQ(completion.error, JOB_FAILURE);
  EXPECT_FALSE(completion.deliver);
  EXPECT_EQ(calls, 0);
}

// Waits for a completion with a bounded deadline.
std::optional<Completion> next_completion(CompletionQueue& queue) {
  // A 30-second ceiling stops a broken JobThread from hanging the suite, and the 1 ms sleeps poll
  // without spinning.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::optional<Completion> completion = queue.try_pop()) return completion;
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

TEST(JobThread, RunsTheOperationOffTheCallingThreadAndQueuesOneCompletion) {
  CompletionQueue queue;
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id worker;
  JobThread jobs(queue);
  jobs.start(make_task([&worker] { worker = std::this_thread::get_id(); }, [] {}));
  ASSERT_TRUE(next_completion(queue).has_value());
  EXPECT_NE(worker, caller);
  // Exactly one completion is queued per started job.
  EXPECT_FALSE(queue.try_pop().has_value());
}

TEST(JobThread, TheQueueIsEmptyUntilTheOperationEnds) {
  CompletionQueue queue;
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  JobThread jobs(queue);
  // The operation blocks on the condition variable until release is set, which keeps the job
  // running while the queue is checked.
  jobs.start(make_task(
      [&] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return release; });
      },
      [] {}));
  // Checked while the job is still blocked. The completion can appear only after notify_all
  // releases it.
  EXPECT_FALSE(queue.try_pop().has_value());
  {
    const std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  EXPECT_TRUE(next_completion(queue).has_value());
}

TEST(JobThread, SuccessiveJobsEachQueueTheirCompletionInOrder) {
  CompletionQueue queue;
  std::vector<int> delivered;
  JobThread jobs(queue);
  // Each job is awaited and delivered before the next start, so the values must arrive as 0, 1, 2.
  for (int i = 0; i < 3; ++i) {
    jobs.start(
        make_task([i] { return i; }, [&delivered](int value) { delivered.push_back(value); }));
    std::optional<Completion> completion = next_completion(queue);
    ASSERT_TRUE(completion.has_value());
    completion->deliver();
  }
  EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2}));
}

TEST(JobThread, DestructionWaitsForARunningJob) {
  CompletionQueue queue;
  std::atomic<bool> finished = false;
  {
    // Leaving this scope destroys the JobThread while the 50 ms job sleeps. Finished being true
    // afterwards shows the destructor waited for the job, and its completion is still queued.
    JobThread jobs(queue);
    jobs.start(make_task(
        [&finished] {
          std::this_thread::sleep_for(50ms);
          finished = true;
        },
        [] {}));
  }
  EXPECT_TRUE(finished);
  EXPECT_TRUE(queue.try_pop().has_value());
}

}  // namespace
}  // namespace corvane::app
