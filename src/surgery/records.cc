/*
 * Builds the printed and stored JSON of the replacement records. A preview flattens its summary
 * object and then appends its own fields; an applied record takes that same object and adds the
 * backup folder last.
 */
#include "surgery/records.h"

#include <utility>

#include "recover/base/errors.h"

namespace corvane::surgery {

recover::Json ReplacementPreview::to_json() const {
  const recover::JsonObject* members = summary.as_object();
  if (members == nullptr) throw recover::MalformedData("summary is not an object");
  // The copy keeps the summary's member order, so its members lead the record and the nested
  // summary follows them.
  recover::JsonObject record = *members;
  record.push_back({"summary", summary});
  record.push_back({"workspace_storage", recover::Json(workspace_storage)});
  record.push_back({"original_value_sha256", recover::Json(original_value_sha256)});
  record.push_back({"modified_value_sha256", recover::Json(modified_value_sha256)});
  return recover::Json(std::move(record));
}

recover::Json AppliedReplacement::to_json() const {
  recover::Json record = preview.to_json();
  // The object is not checked for null here because preview.to_json() always returns an object it
  // has just built.
  record.as_object()->push_back({"backup_directory", recover::Json(backup_directory)});
  return record;
}

}  // namespace corvane::surgery
