// What the report walks share: looking for a key anywhere in an answer, so a walk can prove
// that a caller without reports.all sees no money field at any depth.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace vorlo::cmd::e2e {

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
