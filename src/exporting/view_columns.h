// Column makers shared by the export builders whose columns depend on the report's view (the
// rental and yard reports): a text column, and number columns and total columns read from the
// optional figures of a record or totals, null when the figure is not computable.
#pragma once

#include <string>
#include <type_traits>

#include "domain/report/calc/calc.h"
#include "exporting/build.h"

namespace vorlo::exporting {

template <class V>
Optional OptionalOf(const report::calc::OptOf<V>& v) {
  if constexpr (std::is_same_v<V, money::Cents>) {
    return Optional{v.value.value(), v.ok};
  } else {
    return Optional{v.value, v.ok};
  }
}

template <class R>
Col<R> TextCol(std::string key, std::string R::*f) {
  return Col<R>{std::move(key), Type::kText, "", [f](const R& r) { return Text(r.*f); }};
}

// A number column whose total row shows the total column `total` (none when empty).
template <class R, class V>
Col<R> FigureCol(std::string key, Type type, report::calc::OptOf<V> R::*f, std::string total) {
  return Col<R>{std::move(key), type, std::move(total), [f, type](const R& r) {
                  return type == Type::kBP ? BP(OptionalOf(r.*f)) : Opt(OptionalOf(r.*f));
                }};
}

template <class T, class V>
TCol<T> FigureTotal(std::string key, Type type, report::calc::OptOf<V> T::*f) {
  return TCol<T>{std::move(key), type, [f, type](const T& t) {
                   return type == Type::kBP ? BP(OptionalOf(t.*f)) : Opt(OptionalOf(t.*f));
                 }};
}

template <class T>
TCol<T> CountTotal(std::string key, Type type, int64_t T::*f) {
  return TCol<T>{std::move(key), type, [f](const T& t) { return Int(t.*f); }};
}

}  // namespace vorlo::exporting
