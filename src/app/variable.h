// A small observable value: the window's text variables and the check box value.
//
// Every write notifies every watcher, in the order they were added, also when the
// value did not change; so a program write and a user's edit reach the same
// handlers. Window-thread only.
#pragma once

#include <deque>
#include <functional>
#include <utility>

namespace corvane::app {

template <typename T>
class Variable {
 public:
  using Watcher = std::function<void(const T&)>;

  explicit Variable(T initial = T{}) : value_(std::move(initial)) {}
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

  [[nodiscard]] const T& get() const { return value_; }

  // Stores `value`, then calls each watcher with the value of this write. A
  // watcher may write again (a nested write notifies everyone before the outer
  // write goes on to its next watcher) or add watchers, which are first called on
  // the next write.
  void set(T value) {
    value_ = std::move(value);
    const T written = value_;
    const std::size_t count = watchers_.size();
    for (std::size_t i = 0; i < count; ++i) watchers_[i](written);
  }

  void watch(Watcher watcher) { watchers_.push_back(std::move(watcher)); }

 private:
  T value_;
  // A deque: adding a watcher never moves one that is running.
  std::deque<Watcher> watchers_;
};

}  // namespace corvane::app
