/*
 * Turns template texts and a view into PDF bytes, working only on its arguments. Render validates
 * all three sections before evaluating any of them, then feeds the resulting Markdown blocks
 * through one layout, from which the drawing, the page count and the plain text are all taken.
 * ValidateSource can also be called alone to check a text without rendering. RenderNote skips
 * templates and validation and goes straight from escaped Markdown to layout and drawing.
 */
#include "domain/docs/render.h"

#include <fmt/format.h>

#include "crypto/secret.h"
#include "docengine/escape.h"
#include "docengine/eval.h"
#include "docengine/markdown.h"
#include "docengine/pdf/draw.h"
#include "docengine/pdf/pdfa.h"
#include "docengine/template.h"
#include "docengine/validate.h"
#include "domain/docs/catalogue.h"
#include "domain/docs/errors.h"

namespace vorlo::docs {
namespace {

namespace tmpl = docengine::tmpl;
namespace layout = docengine::layout;
namespace markdown = docengine::markdown;

// The issues of one section, codes prefixed by the section's name outside the body.
void CollectIssues(const Error& err, std::string_view section,
                   std::vector<TemplateIssue>& out) {
  // Line and column stay relative to the section's own text, so the prefix is what tells a header
  // position from a body one.
  for (const tmpl::Issue& i : tmpl::IssuesOf(err)) {
    std::string code = section.empty() ? i.code : std::string(section) + "." + i.code;
    out.push_back(TemplateIssue{.line = i.line, .col = i.col, .code = code, .path = i.path});
  }
}

// The locale of labels, captions and the PDF language: the normalised locale when it has
// role labels, else Italian.
std::string LabelLocale(std::string_view locale) {
  std::string norm = NormLocale(locale);
  return norm == "en" ? norm : "it";
}

std::vector<markdown::Block> EvalSection(std::string_view text, const RenderInput& in,
                                         const tmpl::Value& root) {
  // An empty section gives no blocks and is not parsed.
  if (text.empty()) return {};
  tmpl::Template t = tmpl::Parse(text);
  std::string md;
  try {
    md = tmpl::Eval(t, in.locale, in.today, root);
  } catch (const Error& e) {
    // Only the limits error is translated into this module's own, with the original kept as its
    // cause; other evaluation errors pass unchanged.
    if (errors::Is(e, tmpl::kErrLimits)) {
      throw Error(std::string(kErrTemplateLimits.text()) + ": " + e.message(), {e})
          .WithSentinel(kErrTemplateLimits);
    }
    throw;
  }
  return markdown::Parse(md);
}

}  // namespace

std::string Source::SHA256() const {
  std::string all;
  all.reserve(body.size() + header.size() + footer.size() + 2);
  // The NUL separators keep the boundaries in the hash: without them body "ab" with header "c"
  // would hash like body "a" with header "bc".
  all.append(body).push_back('\0');
  all.append(header).push_back('\0');
  all.append(footer);
  return crypto::SHA256Hex(all);
}

void ValidateSource(std::string_view kind, std::string_view body, std::string_view header,
                    std::string_view footer) {
  std::optional<KindInfo> info = FindKind(kind);
  if (!info) {
    throw Error(fmt::format("{}: unknown kind {}", kErrKindNotPublishable.text(), kind))
        .WithSentinel(kErrKindNotPublishable);
  }
  tmpl::Schema schema;
  for (const tmpl::Field& f : Fields(kind)) schema.emplace(f.path, f);
  struct SectionText {
    std::string_view text;
    std::string_view name;
    tmpl::Section section;
  };
  // This order is the order in which issues are reported. Header and footer are checked under
  // their own section rules.
  const SectionText sections[] = {{body, "", tmpl::Section::kBody},
                                  {header, "header", tmpl::Section::kHeaderFooter},
                                  {footer, "footer", tmpl::Section::kHeaderFooter}};
  std::vector<TemplateIssue> issues;
  for (const SectionText& s : sections) {
    tmpl::Template t;
    try {
      t = tmpl::Parse(s.text);
    } catch (const Error& e) {
      if (!errors::Is(e, tmpl::kErrInvalid)) throw;
      CollectIssues(e, s.name, issues);
      // After a failed parse there is no template to validate, but the remaining sections are
      // still checked so that the author sees all issues at once.
      continue;
    }
    try {
      tmpl::Validate(t, schema, s.section, info->signature_roles);
    } catch (const Error& e) {
      if (!errors::Is(e, tmpl::kErrInvalid)) throw;
      CollectIssues(e, s.name, issues);
    }
  }
  if (!issues.empty()) throw MakeTemplateError(std::move(issues));
}

Rendered Render(const RenderInput& in) {
  ValidateSource(in.kind, in.source.body, in.source.header, in.source.footer);
  tmpl::Value root = ToValue(in.view);
  std::vector<markdown::Block> body = EvalSection(in.source.body, in, root);
  std::vector<markdown::Block> header = EvalSection(in.source.header, in, root);
  std::vector<markdown::Block> footer = EvalSection(in.source.footer, in, root);

  std::string label = LabelLocale(in.locale);
  layout::Options opts;
  opts.margin_mm = in.source.page.margins_mm;
  opts.font_pt = in.source.page.font_size_pt;
  // A logo without a positive width and height is left out of both layout and drawing.
  bool logo = in.logo && in.logo->w > 0 && in.logo->h > 0;
  if (logo) opts.logo = layout::LogoSize{.width = in.logo->w, .height = in.logo->h};
  // Labels are gathered for the roles of the whole catalogue, not just this kind. A role shared by
  // several kinds is added once, as emplace ignores repeats.
  for (const KindInfo& k : Catalogue()) {
    for (const std::string& role : k.signature_roles) {
      opts.role_labels.emplace(role, RoleLabel(role, label));
    }
  }
  opts.role_labels.emplace("co_holder", RoleLabel("co_holder", label));
  opts.role_labels.emplace("legal_representative", RoleLabel("legal_representative", label));
  std::vector<std::string> captions = SignatureCaptions(label);
  opts.name_caption = captions[0];
  opts.date_caption = captions[1];
  layout::Layout laid = layout::Lay(body, header, footer, opts);
  // Running before drawing means that changes made here also show in the page count and the text
  // returned below.
  if (in.decorate) in.decorate(laid);

  docengine::pdf::DrawOptions draw;
  draw.title = in.title;
  draw.author = in.author;
  draw.lang = label;
  draw.created = in.at;
  if (logo) {
    draw.logo_data = in.logo->data;
    draw.logo_type = in.logo->type;
  }
  std::string pdf = docengine::pdf::Draw(laid.pages, laid.signature_fields, draw);
  if (in.pdfa) pdf = docengine::pdf::FinalizePDFA(pdf, in.title, in.author, label, in.at);
  // Measured after PDF/A finalising, so the limit applies to the bytes actually returned; a PDF of
  // exactly kMaxPDFBytes passes.
  if (pdf.size() > kMaxPDFBytes) {
    throw Error(fmt::format("{}: PDF of {} bytes", kErrTemplateLimits.text(), pdf.size()))
        .WithSentinel(kErrTemplateLimits);
  }
  return Rendered{.pdf = std::move(pdf),
                  .pages = static_cast<int>(laid.pages.size()),
                  .text = laid.Text()};
}

std::string RenderNote(std::string_view title, const std::vector<std::string>& lines,
                       std::string_view locale, Time at) {
  // Escaping keeps Markdown characters in the title and lines literal, and the blank lines make
  // separate paragraphs: title "A" with lines "x" and "y" becomes a heading A followed by two
  // paragraphs.
  std::string md = "# " + docengine::tmpl::Escape(title, false) + "\n\n";
  for (const std::string& line : lines) {
    md += docengine::tmpl::Escape(line, false);
    md += "\n\n";
  }
  layout::Options opts;
  opts.margin_mm = 0;
  opts.font_pt = 0;
  layout::Layout laid = layout::Lay(markdown::Parse(md), {}, {}, opts);
  docengine::pdf::DrawOptions draw;
  draw.title = std::string(title);
  draw.lang = NormLocale(locale);
  draw.created = at;
  return docengine::pdf::Draw(laid.pages, laid.signature_fields, draw);
}

}  // namespace vorlo::docs
