// The two layouts the recovered thread has been written in.
//
// Plans recorded under the recovery mode "saved-summary-context-v1" wrote plain
// text: each historical block is a label line ending in ":" followed by the
// canonical JSON of its value, nothing is fenced and nothing is escaped. The
// recovery modes "saved-summary-context-v2" and "saved-summary-context-v3" write
// Markdown with collapsed blocks of readable fields. The renderer takes the layout
// so that an undo of an old recovery can reproduce its plan byte for byte.
#pragma once

namespace corvane::context_plan {

enum class Layout {
  Markdown,      // "saved-summary-context-v2" and later
  LabelledJson,  // "saved-summary-context-v1"
};

}  // namespace corvane::context_plan
