// The optional fields of the report records whose fields depend on the view (rental, yard): a
// value is written only when it is set, computable or present.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/report/calc/calc.h"

namespace vorlo::http::view {

inline std::optional<std::string> SetText(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

template <class E>
std::optional<E> SetEnum(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return E(s);
}

inline std::optional<int64_t> SetFigure(const report::calc::Opt& v) { return v.Ptr(); }
inline std::optional<int64_t> SetFigure(const report::calc::OptCents& v) {
  if (!v.ok) return std::nullopt;
  return v.value.value();
}

}  // namespace vorlo::http::view
