// Wall-clock timing for the benchmarks: the median of repeated runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace corvane::bench {

// Runs `work` `repetitions` times and returns the median duration in seconds.
template <typename Work>
double median_seconds(int repetitions, Work&& work) {
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(repetitions));
  for (int i = 0; i < repetitions; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto stop = std::chrono::steady_clock::now();
    samples.push_back(std::chrono::duration<double>(stop - start).count());
  }
  std::nth_element(samples.begin(), samples.begin() + repetitions / 2, samples.end());
  return samples[static_cast<std::size_t>(repetitions / 2)];
}

// As above, with `reset` run untimed after each run (to free what a run built).
template <typename Work, typename Reset>
double median_seconds(int repetitions, Work&& work, Reset&& reset) {
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(repetitions));
  for (int i = 0; i < repetitions; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto stop = std::chrono::steady_clock::now();
    reset();
    samples.push_back(std::chrono::duration<double>(stop - start).count());
  }
  std::nth_element(samples.begin(), samples.begin() + repetitions / 2, samples.end());
  return samples[static_cast<std::size_t>(repetitions / 2)];
}

// One piece of timed work, and what to do untimed after each run (to free what a
// run built).
struct Timed {
  std::function<void()> work;
  std::function<void()> reset = [] {};
};

// Runs every one of `works` `repetitions` times, taking them in turn (the first,
// the second, ..., then the first again), and returns the median duration of each
// in seconds, in their order. Taking turns lets each meet the same changes in the
// machine's speed, so that their ratios hold even while that speed drifts.
inline std::vector<double> interleaved_medians(int repetitions, const std::vector<Timed>& works) {
  std::vector<std::vector<double>> samples(works.size());
  for (int i = 0; i < repetitions; ++i) {
    for (std::size_t w = 0; w < works.size(); ++w) {
      const auto start = std::chrono::steady_clock::now();
      works[w].work();
      const auto stop = std::chrono::steady_clock::now();
      works[w].reset();
      samples[w].push_back(std::chrono::duration<double>(stop - start).count());
    }
  }
  std::vector<double> medians;
  medians.reserve(works.size());
  for (std::vector<double>& runs : samples) {
    std::nth_element(runs.begin(), runs.begin() + repetitions / 2, runs.end());
    medians.push_back(runs[static_cast<std::size_t>(repetitions / 2)]);
  }
  return medians;
}

// Keeps the optimiser from discarding a result.
template <typename T>
void keep(const T& value) {
  asm volatile("" : : "g"(&value) : "memory");
}

}  // namespace corvane::bench
