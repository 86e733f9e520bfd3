/*
 * Checks Budget, which counts visits and limits their depth. A visit at MAX_DEPTH (80) passes and
 * one at 81 is refused. After MAX_NODES (250000) visits every further visit is refused. Depth is
 * tested before the count, and a refused visit is still counted.
 */
#include "surgery_plan/codec_budget.h"

#include <gtest/gtest.h>

#include <string>

#include "support/refusal.h"
#include "surgery_plan/codec_fixtures.h"

namespace corvane::surgery_plan {
namespace {

using corvane::testing::refusal;
using corvane::testing::refusal_or;
using testing::ACCEPTED;

TEST(Budget, DepthEightyIsVisitedAndEightyOneRefused) {
  Budget budget;
  EXPECT_EQ(refusal_or(ACCEPTED, [&] { budget.visit(MAX_DEPTH); }), ACCEPTED);
  Budget fresh;
  EXPECT_EQ(refusal([&] { fresh.visit(81); }), "Selected data exceeds depth limit.");
  EXPECT_EQ(fresh.nodes(), 1U);  // the refused visit counts
}

// Depths cycle through 0..80, so none fails on depth. Refusal repeats on later visits once the
// count is spent.
TEST(Budget, VisitNumber250001IsRefusedAtAnyDepth) {
  Budget budget;
  for (std::size_t i = 0; i < MAX_NODES; ++i) budget.visit(i % (MAX_DEPTH + 1));
  EXPECT_EQ(budget.nodes(), 250000U);
  EXPECT_EQ(refusal([&] { budget.visit(0); }), "Selected data exceeds node limit.");
  EXPECT_EQ(refusal([&] { budget.visit(0); }), "Selected data exceeds node limit.");
}

TEST(Budget, DepthIsTestedBeforeTheCount) {
  Budget budget;
  for (std::size_t i = 0; i < MAX_NODES; ++i) budget.visit(0);
  EXPECT_EQ(refusal([&] { budget.visit(MAX_DEPTH + 1); }), "Selected data exceeds depth limit.");
}

}  // namespace
}  // namespace corvane::surgery_plan
