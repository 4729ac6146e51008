// Free-text search over LIKE, shared by every store list that filters by a search term.
//
// Every text search folds with one rule, FoldText, applied in C++ to the stored search texts
// when a row is written and to the term when it is searched, so both engines compare the same
// bytes: a dialect's LOWER folds ASCII only on SQLite and PostgreSQL's ILIKE depends on its
// collation, so neither is used for searching.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vorlo::store {

// Lower-cased (full Unicode), accents folded to plain letters ("ß" to "ss", "æ" to "ae"),
// white space collapsed to single blanks and trimmed.
std::string FoldText(std::string_view text);

// The stored search text of a row: each field folded by FoldText, the non-empty ones joined by
// line feeds. A folded term never holds a line feed, so it matches within one field only.
std::string FoldedFields(std::initializer_list<std::string_view> fields);

// The LIKE pattern that finds `text` as a substring when used with ESCAPE '!': "!", "%" and
// "_" are escaped with "!" in one pass and the result is wrapped in "%". Case is left alone:
// callers fold the term the same way as the search_text columns they match. An empty text
// gives "%%", which matches everything, so callers only pass a non-empty term.
std::string LikePattern(std::string_view text);
// The LIKE pattern that finds the texts beginning with `prefix`, escaped as LikePattern with
// ESCAPE '!' and followed by one "%".
std::string LikePrefixPattern(std::string_view prefix);

// What a user typed, folded by FoldText, as a LikePattern (ESCAPE '!') for a stored folded
// text; empty when nothing is left once folded, which callers take as no filter at all.
std::string SearchPattern(std::string_view typed);
// As SearchPattern, for the folded texts beginning with what was typed.
std::string SearchPrefixPattern(std::string_view typed);

}  // namespace vorlo::store
