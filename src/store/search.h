// Free-text search over LIKE, shared by every store list that filters by a search term.
#pragma once

#include <string>
#include <string_view>

namespace vorlo::store {

// The LIKE pattern that finds `text` as a substring when used with ESCAPE '!': "!", "%" and
// "_" are escaped with "!" in one pass and the result is wrapped in "%". Case is left alone:
// callers fold the term the same way as the search_text columns they match. An empty text
// gives "%%", which matches everything, so callers only pass a non-empty term.
std::string LikePattern(std::string_view text);
// The LIKE pattern that finds the texts beginning with `prefix`, escaped as LikePattern with
// ESCAPE '!' and followed by one "%".
std::string LikePrefixPattern(std::string_view prefix);

}  // namespace vorlo::store
