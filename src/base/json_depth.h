// What a scan of JSON text tells without parsing it: its nesting depth, so that a parser with a
// depth bound can skip its per-token depth callback on text that is well within the bound, and
// whether it holds whitespace outside its strings, so that compact text is not compacted again.
#pragma once

#include <string_view>

namespace vorlo::json {

// The deepest nesting of arrays and objects in `text` (1 for a flat array, 0 for a scalar),
// brackets inside strings aside. Malformed text fails in the parser at or before the point
// where this count and the parser's could part.
int NestingDepth(std::string_view text);

// Whether `text` holds whitespace (space, tab, line feed, carriage return) outside its strings.
bool SpaceOutsideStrings(std::string_view text);

}  // namespace vorlo::json
