// The one road from a template source and a view to a PDF: validate the three template texts
// against the kind's fields, evaluate them, parse the Markdown, lay it out, draw it and, when
// asked, finalise it as PDF/A. Free of the database and of shared state; any number of threads
// may render at once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "docengine/layout.h"
#include "domain/docs/fields.h"

namespace vorlo::docs {

// The page settings of a source; 0 means the layout's default.
struct PageSettings {
  int margins_mm = 0;
  int font_size_pt = 0;
};

// The texts of one document.
struct Source {
  std::string body;
  std::string header;
  std::string footer;
  PageSettings page;

  // Lower-case hexadecimal SHA-256 of body, NUL, header, NUL, footer; the page settings are
  // not part of it.
  std::string SHA256() const;
};

// The marina's logo; used only when both sides are above 0.
struct Logo {
  std::string data;
  std::string type;  // "PNG" or "JPG"
  int64_t w = 0;
  int64_t h = 0;
};

struct RenderInput {
  std::string kind;
  Source source;
  View view;
  std::string locale;
  std::string today;  // YYYY-MM-DD
  Time at{};
  bool pdfa = false;
  std::string title;
  std::string author;
  std::optional<Logo> logo;
  // Called after layout and before drawing; may change the layout.
  std::function<void(docengine::layout::Layout&)> decorate;
};

struct Rendered {
  std::string pdf;
  int pages = 0;
  std::string text;  // the plain dump of the layout, for previews
};

// A finished PDF may not be longer than this.
inline constexpr size_t kMaxPDFBytes = 15728640;

// Validates body, header and footer for `kind`: returns normally when all three are sound,
// throws a TemplateError listing every issue (body's first, then header's and footer's, whose
// codes carry "header." or "footer."), or kErrKindNotPublishable ("...: unknown kind <kind>")
// for a text that is no kind.
void ValidateSource(std::string_view kind, std::string_view body, std::string_view header,
                    std::string_view footer);

// Renders one document. Template problems throw their TemplateError; evaluation beyond the
// template language's limits or a PDF over kMaxPDFBytes throws kErrTemplateLimits; layout,
// drawing and PDF/A errors pass unchanged.
Rendered Render(const RenderInput& in);

// A plain note without a template: a heading and one paragraph per line, printed literally.
std::string RenderNote(std::string_view title, const std::vector<std::string>& lines,
                       std::string_view locale, Time at);

}  // namespace vorlo::docs
