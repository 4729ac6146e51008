// Small helpers shared by the files of the fleet service.
#pragma once

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "domain/auth/errors.h"
#include "domain/rental/fleet/service.h"
#include "store/db/errors.h"

namespace vorlo::rental::fleet::internal {

template <size_t N>
bool OneOf(std::string_view v, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

// 1..max bytes, each a lower-case letter, a digit or "_" (upper-case letters and "-" instead
// when `upper`).
inline bool IsCode(std::string_view s, size_t max, bool upper) {
  if (s.empty() || s.size() > max) return false;
  return std::all_of(s.begin(), s.end(), [upper](char c) {
    if (c >= '0' && c <= '9') return true;
    if (upper) return (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
    return (c >= 'a' && c <= 'z') || c == '_';
  });
}

// The store's version mismatch as the fleet's, a missing row as "auth: not found".
inline Error VersionErr(const Error& e) {
  if (errors::Is(e, store::kErrVersionMismatch)) return Error(kErrVersionMismatch);
  if (errors::Is(e, store::kErrNotFound)) return Error(auth::kErrNotFound);
  return e;
}

// Runs `fn`, turning store errors through VersionErr and, when `unique` is given, a unique-key
// violation into it.
template <class F>
void Translate(F&& fn, const Error* unique = nullptr) {
  try {
    fn();
  } catch (const Error& e) {
    if (unique != nullptr && store::IsUniqueViolation(e)) throw *unique;
    throw VersionErr(e);
  }
}

// A label object: "required" without an "it" text, "invalid" for a key that is not two bytes
// or a text longer than `max` characters; empty when fine.
std::string LabelProblem(const std::map<std::string, std::string>& label, size_t max);

store::JSON LabelJSON(const std::map<std::string, std::string>& label);

}  // namespace vorlo::rental::fleet::internal
