// Validation of a parsed template against a document kind's field schema, so that a template
// can be checked when it is saved, before any data exists.
#pragma once

#include <string>
#include <vector>

#include "docengine/schema.h"
#include "docengine/template.h"

namespace vorlo::docengine::tmpl {

// Each blocks nest at most this deep; a deeper one is reported and not checked.
inline constexpr size_t kMaxEachNesting = 4;

// Checks every path, filter chain, condition and directive of `t` against `schema` for the
// given section and the signature roles the kind allows. Returns normally when the template
// is sound; throws an Error (see MakeError) with every issue found otherwise. Thread-safe: the
// template and schema are only read.
void Validate(const Template& t, const Schema& schema, Section section,
              const std::vector<std::string>& roles);

}  // namespace vorlo::docengine::tmpl
