// Escaping of inserted values, so that data can never turn into Markdown markup or into a
// document directive.
#pragma once

#include <string>
#include <string_view>

namespace vorlo::docengine::tmpl {

// Returns `text` with every ASCII punctuation character backslash-escaped, tabs as spaces,
// control characters, U+2028, U+2029 and U+FEFF dropped, invalid UTF-8 as U+FFFD, and each run
// of line breaks written once: as "{{br}}" for notes, as one space otherwise (a run at the end
// is dropped for notes and a trailing space otherwise).
std::string Escape(std::string_view text, bool notes);

}  // namespace vorlo::docengine::tmpl
