#include "app/palette.h"

#include <algorithm>

namespace corvane::app {

std::array<int, WORKSPACE_COLUMN_COUNT> fit_column_widths(int available) {
  std::array<int, WORKSPACE_COLUMN_COUNT> widths{};
  int total = 0;
  int stretching = 0;
  for (std::size_t i = 0; i < WORKSPACE_COLUMN_COUNT; ++i) {
    widths[i] = WORKSPACE_COLUMNS[i].width;
    total += widths[i];
    if (WORKSPACE_COLUMNS[i].stretches) ++stretching;
  }
  const int extra = std::max(available, 0) - total;
  if (extra > 0) {
    int remainder = extra % stretching;
    for (std::size_t i = 0; i < WORKSPACE_COLUMN_COUNT; ++i) {
      if (!WORKSPACE_COLUMNS[i].stretches) continue;
      widths[i] += extra / stretching + remainder;
      remainder = 0;
    }
    return widths;
  }
  // Shrink one pixel round at a time so that a column held at its minimum leaves
  // the rest of the shortfall to the others.
  int missing = -extra;
  bool shrank = true;
  while (missing > 0 && shrank) {
    shrank = false;
    for (std::size_t i = 0; i < WORKSPACE_COLUMN_COUNT && missing > 0; ++i) {
      if (!WORKSPACE_COLUMNS[i].stretches || widths[i] <= WORKSPACE_COLUMNS[i].min_width) continue;
      --widths[i];
      --missing;
      shrank = true;
    }
  }
  return widths;
}

}  // namespace corvane::app
