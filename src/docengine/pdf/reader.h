// A minimal PDF reader for the files this package writes and the incremental updates it adds:
// classic cross-reference tables chained by /Prev, direct stream lengths, one flat page tree.
// Everything else is refused with an error wrapping kErrMalformed. The reader also reads PDFs
// from outside (documents signed by providers), so every number, offset and count is bounded
// by the input and no input can make it loop or allocate beyond a small multiple of its size.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vorlo::docengine::pdf {

inline constexpr Sentinel kErrMalformed{"pdf: malformed document"};

// A parsed file. `raw` is not copied: it must outlive the document.
struct Document {
  std::string_view raw;
  std::map<int64_t, int64_t> offsets;  // object number -> byte offset (newest section wins)
  int64_t size = 0;                    // /Size of the newest trailer
  int64_t root = 0;
  int64_t info = 0;  // 0 when absent
  int64_t startxref = 0;
  std::optional<std::pair<std::string, std::string>> id;
};

struct Object {
  int64_t num = 0;
  std::string dict;  // "<<...>>", or the trimmed text of a non-dictionary object
  bool is_dict = false;
  std::string_view stream;  // a view into the file
  bool has_stream = false;
};

// One object of an update.
struct NewObject {
  int64_t num = 0;
  std::string dict;
  std::string stream;
  bool is_dict = true;
  bool has_stream = false;
};

Document Parse(std::string_view raw);
Object ReadObject(const Document& doc, int64_t num);
// The page-tree root: the catalog's /Pages object.
Object PagesObject(const Document& doc);

// Key lookups on the top level of a dictionary's text (strings and inner dictionaries are not
// searched).
std::optional<int64_t> DictInt(std::string_view dict, std::string_view key);
std::optional<int64_t> DictRef(std::string_view dict, std::string_view key);
std::optional<std::vector<int64_t>> DictRefs(std::string_view dict, std::string_view key);
// The text between a dictionary's outer "<<" and ">>", surrounding white space trimmed first.
std::string_view DictInside(std::string_view dict);
// `dict` without the top-level `key` and its value; unchanged when the key is absent.
std::string RemoveKey(std::string_view dict, std::string_view key);
// Every "N 0 R" outside literal strings, with N replaced by map(N).
template <class F>
std::string RewriteRefs(std::string_view text, F map);

// Appends an incremental update with `objects` to `base` (whose parse is `doc`).
std::string WriteUpdate(std::string_view base, const Document& doc, std::vector<NewObject> objects,
                        int64_t new_size, std::string_view id0, std::string_view id1);

// The /Count of the page-tree root. Throws the parse errors, or "pdf: page tree without
// /Count".
int64_t PageCount(std::string_view raw);

// `base` with the pages of `extra` appended by an incremental update.
std::string AppendPages(std::string_view base, std::string_view extra);

// The first 16 bytes of the SHA-256 of `data` as 32 upper-case hexadecimal digits.
std::string FileID(std::string_view data);

namespace internal {
// Scans "N 0 R" references outside literal strings; calls f(start, end, N) for each.
std::string RewriteRefsImpl(std::string_view text, int64_t (*map)(void*, int64_t), void* ctx);
}  // namespace internal

template <class F>
std::string RewriteRefs(std::string_view text, F map) {
  return internal::RewriteRefsImpl(
      text, [](void* ctx, int64_t n) { return (*static_cast<F*>(ctx))(n); }, &map);
}

}  // namespace vorlo::docengine::pdf
