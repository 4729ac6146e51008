// The nesting depth of JSON text, counted without parsing it, so that a parser with a depth
// bound can skip its per-token depth callback on text that is well within the bound.
#pragma once

#include <string_view>

namespace vorlo::json {

// The deepest nesting of arrays and objects in `text` (1 for a flat array, 0 for a scalar),
// brackets inside strings aside. Malformed text fails in the parser at or before the point
// where this count and the parser's could part.
int NestingDepth(std::string_view text);

}  // namespace vorlo::json
