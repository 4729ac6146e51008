// The print-template operations of the admin API: the kinds with their fields, the marina's
// templates and their versions per locale, previews, and the generated documents with their
// signed download links. The document service holds every rule; these
// handlers only convert the request records and the answers.
#include <any>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/docs.h"
#include "http/view/view.h"

namespace vorlo::http::admin {
namespace {

// A version number of the path: blanks around a decimal integer above 0.
std::optional<int64_t> TemplateVersionNumber(std::string_view text) {
  // Trimming comes first, so " 12 " gives 12, while the inner blank of "1 2" still fails the digit
  // check below.
  text = TrimSpace(text);
  // Eighteen digits give at most 999999999999999999, well below the int64 limit of
  // 9223372036854775807, so the sum in the loop cannot overflow. Leading zeros count towards the
  // length.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (char c : text) {
    // Signs are refused as well, so "+3" and "-3" give no number.
    if (c < '0' || c > '9') return std::nullopt;
    // For "120" the value grows from 1 to 12 to 120.
    n = n * 10 + (c - '0');
  }
  // The loop accepts no sign, so this only catches texts made of zeros, such as "0" or "000".
  if (n <= 0) return std::nullopt;
  return n;
}

// The subject of a preview: the object variant with a subject id; anything else ("demo", an
// object without an id, another value) means the demo data.
std::pair<std::string, std::string> PreviewSubject(const std::optional<api::RawJSON>& sample) {
  // A pair of empty strings is how the demo data is asked for; PreviewTemplate passes it on as it
  // is.
  if (!sample || sample->empty()) return {};
  // With exceptions switched off, malformed JSON gives a discarded value instead of throwing. That
  // value is not an object, so the next check turns it into the demo case.
  nlohmann::json j = nlohmann::json::parse(sample->text, nullptr, false);
  if (!j.is_object()) return {};
  // Looks the member up and checks its type before reading it, since get would throw on a number.
  // {"subject_id": 5} therefore counts as having no id.
  auto text = [&j](const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  // The id alone decides between a real subject and the demo data; a type sent without an id is
  // dropped.
  std::string id = text("subject_id");
  if (id.empty()) return {};
  // The type may still be empty here, when only the id was sent; it is passed on for the service
  // to judge.
  return {text("subject_type"), id};
}

}  // namespace

// The service call and the conversion both run inside Answer, so an error thrown by either reaches
// Answer first. The other handlers here follow the same pattern.
void Handler::ListTemplateKinds(const Context& ctx, ResponseWriter& w, Request& req,
                                std::string_view marina_id) const {
  Answer(ctx, w, req, [&] {
    std::vector<docs::KindDetail> kinds = templates->ListTemplateKinds(ctx, Caller(ctx), marina_id);
    WriteRecord(w, 200, api::TemplateKindList{.items = view::TemplateKinds(kinds)});
  });
}

void Handler::ListTemplates(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id,
                            const api::ListTemplatesParams& params) const {
  Answer(ctx, w, req, [&] {
    // An absent kind becomes empty text, which leaves its meaning to the service.
    std::string kind = params.kind ? params.kind->value() : "";
    std::vector<docs::Template> ts = templates->ListTemplates(ctx, Caller(ctx), marina_id, kind);
    WriteRecord(w, 200, api::TemplateList{.items = view::Templates(ts)});
  });
}

// Decodes the body before Answer. When DecodeBody gives false the refusal is already written, and
// the service is not called.
void Handler::CreateTemplate(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id) const {
  api::TemplateInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // Absent flags count as false, since a new template has no earlier value to keep.
    // UpdateTemplate treats them differently.
    docs::TemplateInput in{.kind = body.kind.value(),
                           .code = body.code,
                           .name = body.name,
                           .is_default = body.is_default.value_or(false),
                           .from_builtin = body.from_builtin.value_or(false)};
    docs::Template t = templates->CreateTemplate(ctx, Caller(ctx), marina_id, in);
    WriteVersioned(w, 201, t.row.version, view::Template(t));
  });
}

// The version written with the record is the one UpdateTemplate expects back in If-Match.
void Handler::GetTemplate(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id, std::string_view template_id) const {
  Answer(ctx, w, req, [&] {
    docs::Template t = templates->GetTemplate(ctx, Caller(ctx), marina_id, template_id);
    WriteVersioned(w, 200, t.row.version, view::Template(t));
  });
}

// Checks If-Match before it decodes the body, so a request without a usable version is refused
// whatever its body holds.
void Handler::UpdateTemplate(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view template_id,
                             const api::UpdateTemplateParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::TemplatePatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // The optionals are passed on unresolved, so an absent is_default stays distinct from false.
    // Filling in a default here would reset the flag on a patch that only changes the name.
    docs::TemplatePatch patch{
        .name = body.name, .is_default = body.is_default, .archived = body.archived};
    docs::Template t =
        templates->UpdateTemplate(ctx, Caller(ctx), marina_id, template_id, *version, patch);
    // Takes the version from the returned template, not from the request, so the client gets the
    // current one.
    WriteVersioned(w, 200, t.row.version, view::Template(t));
  });
}

// Lists the versions of one template. An absent locale is passed as empty text, like the kind in
// ListTemplates.
void Handler::ListTemplateVersions(const Context& ctx, ResponseWriter& w, Request& req,
                                   std::string_view marina_id, std::string_view template_id,
                                   const api::ListTemplateVersionsParams& params) const {
  Answer(ctx, w, req, [&] {
    std::string locale = params.locale ? params.locale->value() : "";
    std::vector<store::TemplateVersion> vs =
        templates->ListTemplateVersions(ctx, Caller(ctx), marina_id, template_id, locale);
    WriteRecord(w, 200, api::TemplateVersionList{.items = view::TemplateVersions(vs)});
  });
}

// Adds a version to the template without reading If-Match. The answer uses WriteRecord rather than
// WriteVersioned, because the result is a template version and no template version counter goes
// with it.
void Handler::CreateTemplateVersion(const Context& ctx, ResponseWriter& w, Request& req,
                                    std::string_view marina_id,
                                    std::string_view template_id) const {
  api::TemplateVersionInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // Margins and font size start at 0, which stands for not given. A client that sends 0 cannot
    // be told from one that leaves the member out, and the same goes for an empty header or
    // footer.
    docs::VersionInput in{.locale = body.locale.value(),
                          .body = body.body_md,
                          .header = body.header_md.value_or(""),
                          .footer = body.footer_md.value_or(""),
                          .margins_mm = 0,
                          .font_size_pt = 0};
    // The page object and both its members are optional. A page with only margins_mm set to 20
    // gives margins of 20 and leaves the font size at 0.
    if (body.page) {
      in.margins_mm = body.page->margins_mm.value_or(0);
      in.font_size_pt = body.page->font_size_pt.value_or(0);
    }
    store::TemplateVersion v =
        templates->CreateTemplateVersion(ctx, Caller(ctx), marina_id, template_id, in);
    WriteRecord(w, 201, view::TemplateVersion(v));
  });
}

// The version to publish is named by two parts: the number in the path and the locale in the body.
// The body is decoded first, so a malformed one is refused before the number is looked at.
void Handler::PublishTemplateVersion(const Context& ctx, ResponseWriter& w, Request& req,
                                     std::string_view marina_id, std::string_view template_id,
                                     std::string_view template_version) const {
  api::TemplatePublishInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // Parsed inside Answer because a bad number is reported by throwing.
    std::optional<int64_t> number = TemplateVersionNumber(template_version);
    if (!number) {
      // A missing template or a caller without access is answered as such first.
      templates->GetTemplate(ctx, Caller(ctx), marina_id, template_id);
      // Reached only when GetTemplate returned without throwing; its result is not used. The field
      // carries the name of the path value, so the client can tell which part of the address was
      // refused.
      throw auth::MakeValidationError("templateVersion", "invalid");
    }
    // Reading the number is valid only because the branch above leaves by throwing; turning that
    // throw into a mere note would dereference an empty optional.
    store::TemplateVersion v = templates->PublishTemplateVersion(
        ctx, Caller(ctx), marina_id, template_id, *number, body.locale.value());
    WriteRecord(w, 200, view::TemplateVersion(v));
  });
}

// Renders without storing anything itself and answers with a PDF instead of a record. The text to
// render can come from the body or from a version named in it.
void Handler::PreviewTemplate(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id, std::string_view template_id) const {
  api::TemplatePreviewInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // Two empty strings here mean the demo data, so a malformed sample leads to a demo preview and
    // not to an error.
    auto [subject_type, subject_id] = PreviewSubject(body.sample);
    // Version 0 stands for none given, a value TemplateVersionNumber never produces. Body, header
    // and footer stay optional, so an empty text sent on purpose remains distinct from an absent
    // one.
    docs::PreviewInput in{.version = body.version.value_or(0),
                          .locale = body.locale.value(),
                          .body = body.body_md,
                          .header = body.header_md,
                          .footer = body.footer_md,
                          .subject_type = subject_type,
                          .subject_id = subject_id};
    docs::Rendered out = templates->PreviewTemplate(ctx, Caller(ctx), marina_id, template_id, in);
    WritePDF(w, out.pdf, "preview.pdf", out.pages);
  });
}

// Pages through the generated documents. The filters are optional and travel to the service as
// plain texts, empty when absent.
void Handler::ListGeneratedDocuments(const Context& ctx, ResponseWriter& w, Request& req,
                                     std::string_view marina_id,
                                     const api::ListGeneratedDocumentsParams& params) const {
  Answer(ctx, w, req, [&] {
    // The arguments are positional: cursor, limit, subject type, subject id, status. The last
    // three are all texts, so swapping two of them would compile and filter on the wrong thing.
    docs::DocumentPage page = templates->ListDocuments(
        ctx, Caller(ctx), marina_id, params.cursor.value_or(""), params.limit.value_or(0),
        params.subject_type ? params.subject_type->value() : "", params.subject_id.value_or(""),
        params.status ? params.status->value() : "");
    WriteRecord(w, 200,
                api::GeneratedDocumentPage{.items = view::GeneratedDocuments(page.items),
                                           .next_cursor = view::NextCursor(page.next_cursor)});
  });
}

// Answers the record of a document only; the PDF itself comes from GetGeneratedDocumentFile.
void Handler::GetGeneratedDocument(const Context& ctx, ResponseWriter& w, Request& req,
                                   std::string_view marina_id, std::string_view doc_id) const {
  Answer(ctx, w, req, [&] {
    docs::Document d = templates->GetDocument(ctx, Caller(ctx), marina_id, doc_id);
    WriteRecord(w, 200, view::GeneratedDocument(d));
  });
}

// Hands out the address of the file together with the time it expires, so the client can ask for a
// new link once that has passed.
void Handler::GetGeneratedDocumentLink(const Context& ctx, ResponseWriter& w, Request& req,
                                       std::string_view marina_id,
                                       std::string_view doc_id) const {
  Answer(ctx, w, req, [&] {
    docs::FileLink link = templates->DocumentLink(ctx, Caller(ctx), marina_id, doc_id);
    // Set before the record is written, so that it goes out with this answer. It tells caches not
    // to keep the link, which is only good for a limited time.
    w.headers().Set("Cache-Control", "no-store");
    WriteRecord(w, 200, api::FileLink{.expires_at = link.expires_at, .url = link.url});
  });
}

// Passes the expiry and signature of the link on to the service and judges neither here. When
// absent they become 0 and empty text, so the service is still asked and gives the refusal.
void Handler::GetGeneratedDocumentFile(const Context& ctx, ResponseWriter& w, Request& req,
                                       std::string_view marina_id, std::string_view doc_id,
                                       const api::GetGeneratedDocumentFileParams& params) const {
  Answer(ctx, w, req, [&] {
    // The service returns the bytes together with the row of the document, which supplies the file
    // name and the page count. A row of kind "invoice" is sent as "invoice.pdf".
    auto [pdf, row] = templates->OpenDocument(ctx, Caller(ctx), marina_id, doc_id,
                                              params.exp.value_or(0), params.sig.value_or(""));
    WritePDF(w, pdf, row.kind + ".pdf", static_cast<int>(row.pages));
  });
}

// Answers 202 with no body: the request is accepted, and the client has to read the document again
// to see what became of it.
void Handler::RetryRender(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id, std::string_view doc_id) const {
  Answer(ctx, w, req, [&] {
    templates->RetryRender(ctx, Caller(ctx), marina_id, doc_id);
    WriteEmpty(w, 202);
  });
}

// Date and lens are passed on as the client sent them, empty when absent. The date is not parsed
// here, so a malformed one is left to the service.
void Handler::PrintMap(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view marina_id, std::string_view map_id,
                       const api::PrintMapParams& params) const {
  Answer(ctx, w, req, [&] {
    // The print always uses the marina's default locale.
    docs::Rendered out = templates->PrintMap(ctx, Caller(ctx), marina_id, map_id,
                                             params.date.value_or(""), params.lens.value_or(""),
                                             "");
    WritePDF(w, out.pdf, "map.pdf", out.pages);
  });
}

// The handlers above use templates without checking it, so without that service their operations
// are left out of the table altogether.
void AddTemplateOperations(const Handler& handler, OperationTable& ops) {
  if (handler.templates == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  // The lambdas capture nothing and call the member functions on the handler they are given, so
  // the reference passed to this function need not be kept by them.
  ops["listTemplateKinds"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.ListTemplateKinds(ctx, w, req, p.Get("marinaId"));
  };
  ops["listTemplates"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.ListTemplates(ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListTemplatesParams>(a));
  };
  ops["createTemplate"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.CreateTemplate(ctx, w, req, p.Get("marinaId"));
  };
  ops["getTemplate"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.GetTemplate(ctx, w, req, p.Get("marinaId"), p.Get("templateId"));
  };
  ops["updateTemplate"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.UpdateTemplate(ctx, w, req, p.Get("marinaId"), p.Get("templateId"),
                     api::ParamsOf<api::UpdateTemplateParams>(a));
  };
  ops["listTemplateVersions"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.ListTemplateVersions(ctx, w, req, p.Get("marinaId"), p.Get("templateId"),
                           api::ParamsOf<api::ListTemplateVersionsParams>(a));
  };
  ops["createTemplateVersion"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.CreateTemplateVersion(ctx, w, req, p.Get("marinaId"), p.Get("templateId"));
  };
  // The version goes through as raw text, because a bad number is to be refused by
  // PublishTemplateVersion only after the template has been looked up.
  ops["publishTemplateVersion"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.PublishTemplateVersion(ctx, w, req, p.Get("marinaId"), p.Get("templateId"),
                             p.Get("templateVersion"));
  };
  ops["previewTemplate"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.PreviewTemplate(ctx, w, req, p.Get("marinaId"), p.Get("templateId"));
  };
  ops["listGeneratedDocuments"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.ListGeneratedDocuments(ctx, w, req, p.Get("marinaId"),
                             api::ParamsOf<api::ListGeneratedDocumentsParams>(a));
  };
  // The handlers call this value doc_id, but the path names it generatedDocumentId; the text used
  // here has to match the path.
  ops["getGeneratedDocument"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.GetGeneratedDocument(ctx, w, req, p.Get("marinaId"), p.Get("generatedDocumentId"));
  };
  ops["getGeneratedDocumentLink"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.GetGeneratedDocumentLink(ctx, w, req, p.Get("marinaId"), p.Get("generatedDocumentId"));
  };
  ops["getGeneratedDocumentFile"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.GetGeneratedDocumentFile(ctx, w, req, p.Get("marinaId"), p.Get("generatedDocumentId"),
                               api::ParamsOf<api::GetGeneratedDocumentFileParams>(a));
  };
  ops["retryRender"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.RetryRender(ctx, w, req, p.Get("marinaId"), p.Get("generatedDocumentId"));
  };
  ops["printMap"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.PrintMap(ctx, w, req, p.Get("marinaId"), p.Get("mapId"),
               api::ParamsOf<api::PrintMapParams>(a));
  };
}

}  // namespace vorlo::http::admin
