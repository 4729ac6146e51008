// Evaluation of a parsed template against one typed value tree, in a locale, on a given day.
// The result is Markdown text for the Markdown subset.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "docengine/template.h"
#include "docengine/value.h"

namespace vorlo::docengine::tmpl {

inline constexpr Sentinel kErrLimits{"tmpl: limits exceeded"};

// At most this many each-body runs in one evaluation, whatever the nesting.
inline constexpr int64_t kMaxIterations = 10000;
// The output may not exceed this many bytes.
inline constexpr size_t kMaxOutput = 2097152;

// Evaluates `t` in `locale` ("it", "en", ...) with `today` ("YYYY-MM-DD") against `root` (an
// object). Unknown paths and mistyped values print as empty text; conditions on them are
// false. Throws kErrLimits when the output would exceed kMaxOutput bytes or the each bodies
// would run more than kMaxIterations times; no partial text is returned. Any number of
// evaluations may share one template and one value tree.
std::string Eval(const Template& t, std::string_view locale, std::string_view today,
                 const Value& root);

}  // namespace vorlo::docengine::tmpl
