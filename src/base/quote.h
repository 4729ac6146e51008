// Quoting of texts for messages, written exactly as Go's strconv.Quote does (the "%q" of the
// message formats): double quotes, the usual backslash escapes, \x for bytes of invalid UTF-8
// and for ASCII controls, \u and \U for other characters that are not printable.
#pragma once

#include <string>
#include <string_view>

namespace vorlo {

std::string Quote(std::string_view text);

}  // namespace vorlo
