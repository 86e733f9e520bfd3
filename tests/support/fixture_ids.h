// Conversation ids that tests in several folders spell alike. Golden bodies and
// expected texts hold these exact values, so none of them may change.
#pragma once

#include <string_view>

namespace corvane::testing {

// The conversations of the small state fixtures, in the order they are listed.
inline constexpr std::string_view CONVERSATION_1 = "11111111-1111-4111-8111-111111111111";
inline constexpr std::string_view CONVERSATION_2 = "22222222-2222-4222-8222-222222222222";
inline constexpr std::string_view CONVERSATION_3 = "33333333-3333-4333-8333-333333333333";
inline constexpr std::string_view CONVERSATION_4 = "44444444-4444-4444-8444-444444444444";

// The conversation a recovery starts from in the context planner's scenarios and
// golden bodies, and in the window's texts.
inline constexpr std::string_view SOURCE_CONVERSATION = "3f2b8c1e-5a4d-4e6f-9b7a-1c2d3e4f5a6b";

// A well-formed id in upper case. Saved ids are canonical lower case, so a saved
// conversation under this id is refused.
inline constexpr std::string_view UPPER_CASE_CONVERSATION = "0000000A-0000-4000-8000-00000000000A";

// The conversations of the KV store fixtures.
inline constexpr std::string_view STORED_CONVERSATION = "0f8fad5b-d9cb-469f-a165-70867728950e";
inline constexpr std::string_view OTHER_STORED_CONVERSATION =
    "7c9e6679-7425-40de-944b-e07fc1f90ae7";

}  // namespace corvane::testing
