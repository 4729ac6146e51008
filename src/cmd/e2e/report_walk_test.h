// What the report walks share: the body of an answer of the expected status, the check of a
// problem answer, and looking for a key anywhere in an answer, so a walk can prove that a caller
// without reports.all sees no money field at any depth.
#pragma once

#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"

namespace vorlo::cmd::e2e {

// The parsed body; a failure when the status differs.
inline nlohmann::json ReportBody(const Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return nlohmann::json::parse(r.body, nullptr, false);
}

// A problem of `type` with `status`; with `field`, its first field error names it.
inline void ReportProblem(const Response& r, int status, std::string_view type,
                          std::string_view field = {}) {
  EXPECT_EQ(r.status, status) << r.body;
  nlohmann::json doc = nlohmann::json::parse(r.body, nullptr, false);
  EXPECT_EQ(doc.value("type", ""), type) << r.body;
  if (!field.empty()) {
    ASSERT_TRUE(doc.contains("errors")) << r.body;
    EXPECT_EQ(doc["errors"][0]["field"], field) << r.body;
  }
}

// Whether `key` names a member of any object of the document, at any depth.
inline bool HasKeyAnywhere(const nlohmann::json& j, std::string_view key) {
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (it.key() == key || HasKeyAnywhere(it.value(), key)) return true;
    }
  } else if (j.is_array()) {
    for (const nlohmann::json& e : j) {
      if (HasKeyAnywhere(e, key)) return true;
    }
  }
  return false;
}

}  // namespace vorlo::cmd::e2e
