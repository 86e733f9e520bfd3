// Sets this process's file-creation mask for the life of one object.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace corvane::testing {

class CreationMask {
 public:
  explicit CreationMask(mode_t mask) : previous_(::umask(mask)) {}
  ~CreationMask() { static_cast<void>(::umask(previous_)); }
  CreationMask(const CreationMask&) = delete;
  CreationMask& operator=(const CreationMask&) = delete;

 private:
  mode_t previous_;
};

}  // namespace corvane::testing
