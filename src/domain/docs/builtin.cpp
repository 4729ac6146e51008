/*
 * Looks templates up in the files compiled into the program and assembles a body, a header and,
 * map print aside, a footer into one source with a reference. Builtin does the assembling;
 * BuiltinByRef and RenderBuiltin both go through it, so locale fallback and the check of the kind
 * text happen in one place. Nothing is kept between calls: each one scans the embedded files again
 * and returns its own copies.
 */
#include "domain/docs/builtin.h"

#include <fmt/format.h>

#include <span>

#include "base/embed.h"
#include "base/error.h"
#include "domain/docs/catalogue.h"

namespace vorlo::embedded {
std::span<const EmbeddedFile> docs_builtin_files();
}  // namespace vorlo::embedded

namespace vorlo::docs {
namespace {

// The path must match exactly, for example "defaults/it/quote.md"; a file that is absent gives
// nullopt, and the caller decides whether that matters.
std::optional<std::string_view> BuiltinFile(std::string_view locale, std::string_view name) {
  std::string path = fmt::format("defaults/{}/{}", locale, name);
  for (const EmbeddedFile& f : embedded::docs_builtin_files()) {
    if (f.path == path) return f.data;
  }
  return std::nullopt;
}

}  // namespace

std::optional<BuiltinSource> Builtin(std::string_view kind, std::string_view locale) {
  std::string loc = NormLocale(locale);
  bool known = false;
  for (std::string_view l : kBuiltinLocales) known = known || l == loc;
  // An unknown locale is replaced before any path is built, so "fr" reads the files of "it" and
  // the reference says "it" too.
  if (!known) loc = std::string(kBuiltinLocales[0]);
  // A kind is a snake_case word: nothing else can name a file of the tree.
  if (kind.empty() || kind.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") !=
                          std::string_view::npos) {
    return std::nullopt;
  }
  // Only the body is required: a missing header or footer becomes an empty text, while a missing
  // body means that the kind has no built-in.
  std::optional<std::string_view> body = BuiltinFile(loc, std::string(kind) + ".md");
  if (!body) return std::nullopt;
  BuiltinSource out;
  out.kind = std::string(kind);
  out.locale = loc;
  out.source.body = std::string(*body);
  out.source.header = std::string(BuiltinFile(loc, "_header.md").value_or(""));
  if (kind != "map_print") out.source.footer = std::string(BuiltinFile(loc, "_footer.md").value_or(""));
  // The fingerprint is taken last, once body, header and footer are in place.
  out.ref = fmt::format("{}/{}@{}", loc, kind, out.source.SHA256());
  return out;
}

std::optional<BuiltinSource> BuiltinByRef(std::string_view ref) {
  size_t at = ref.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view prefix = ref.substr(0, at);
  std::string_view sum = ref.substr(at + 1);
  size_t slash = prefix.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // The split is at the first slash; a further slash would land in the kind, which Builtin rejects
  // by its characters.
  std::optional<BuiltinSource> b = Builtin(prefix.substr(slash + 1), prefix.substr(0, slash));
  // The "@" in front makes the whole fingerprint count: the last few digits alone do not match.
  if (!b || sum.empty() || !b->ref.ends_with("@" + std::string(sum))) return std::nullopt;
  return b;
}

Rendered RenderBuiltin(std::string_view kind, const View& view, std::string_view locale,
                       Time at, std::string_view today) {
  std::optional<BuiltinSource> b = Builtin(kind, locale);
  if (!b) throw Error(fmt::format("docs: no built-in for {}", kind));
  RenderInput in;
  in.kind = std::string(kind);
  in.source = b->source;
  in.view = view;
  in.locale = std::string(locale);
  in.today = std::string(today);
  in.at = at;
  in.title = Title(kind, locale);
  return Render(in);
}

}  // namespace vorlo::docs
