/*
 * Converts document templates, their versions and generated documents into API records. Each list
 * function applies the matching single-item converter to every element in order. Empty text, zero
 * times and non-positive numbers are left out where the API treats them as optional. Page settings
 * are the one part decoded from stored JSON here; the rest is copied from rows the caller has
 * loaded.
 */
#include "http/view/docs.h"

#include "http/view/view.h"

namespace vorlo::http::view {

std::vector<api::TemplateKindInfo> TemplateKinds(const std::vector<docs::KindDetail>& kinds) {
  std::vector<api::TemplateKindInfo> out;
  out.reserve(kinds.size());
  for (const docs::KindDetail& k : kinds) {
    api::TemplateKindInfo info;
    info.kind = api::TemplateKind(k.info.kind);
    // Asks the kind itself instead of deriving the answer from available_from, so the rule stays
    // in the domain.
    info.publishable = k.info.Publishable();
    for (const docengine::tmpl::Field& f : k.fields) {
      // The engine's field type is turned into its name first, because the API enum is built from
      // text.
      info.fields.push_back(api::FieldDef{.description_key = f.description_key,
                                          .list = f.list,
                                          .path = f.path,
                                          .type = api::FieldType(docengine::tmpl::TypeName(f.type))});
    }
    info.available_from = OptionalText(k.info.available_from);
    // A kind that nobody signs leaves the roles absent, so clients can tell it from one with
    // signers without checking for an empty list.
    if (!k.info.signature_roles.empty()) {
      std::vector<api::SignerRole> roles;
      for (const std::string& r : k.info.signature_roles) roles.emplace_back(r);
      info.signature_roles = std::move(roles);
    }
    out.push_back(std::move(info));
  }
  return out;
}

api::Template Template(const docs::Template& t) {
  api::Template out;
  out.archived_at = OptionalTime(t.row.archived_at);
  out.code = t.row.code;
  out.created_at = t.row.created_at;
  out.id = t.row.id;
  out.is_default = t.row.is_default;
  out.kind = api::TemplateKind(t.row.kind);
  // The map is ordered by locale already: ascending byte order.
  for (const auto& [locale, version] : t.locales) {
    // Shows one version number for each locale; the texts themselves are answered by
    // TemplateVersion.
    out.locales.push_back(api::TemplateLocale{.locale = api::Locale(locale), .version = version});
  }
  out.name = t.row.name;
  out.version = t.row.version;
  return out;
}

std::vector<api::Template> Templates(const std::vector<docs::Template>& ts) {
  return Map<api::Template>(ts, [](const docs::Template& t) { return Template(t); });
}

api::TemplateVersion TemplateVersion(const store::TemplateVersion& v) {
  api::TemplateVersion out;
  out.body_md = v.body_md;
  out.created_at = v.created_at;
  out.footer_md = v.footer_md;
  out.header_md = v.header_md;
  out.id = v.id;
  out.locale = api::Locale(v.locale);
  // Decodes the page settings once and copies only positive values. With margins of 20 and a font
  // size of 0, the margins are set and the font size is left untouched in the answer.
  docs::PageSettings page = docs::PageOf(v.page.bytes());
  if (page.margins_mm > 0) out.page.margins_mm = page.margins_mm;
  if (page.font_size_pt > 0) out.page.font_size_pt = page.font_size_pt;
  out.published_at = OptionalTime(v.published_at);
  out.sha256 = OptionalText(v.sha256);
  out.status = api::TemplateVersionStatus(v.status);
  out.template_id = v.template_id;
  out.version = v.version;
  return out;
}

std::vector<api::TemplateVersion> TemplateVersions(const std::vector<store::TemplateVersion>& vs) {
  return Map<api::TemplateVersion>(
      vs, [](const store::TemplateVersion& v) { return TemplateVersion(v); });
}

api::GeneratedDocument GeneratedDocument(const docs::Document& d) {
  const store::GeneratedDocument& r = d.row;
  api::GeneratedDocument out;
  out.created_at = r.created_at;
  out.error_code = OptionalText(r.error_code);
  out.id = r.id;
  out.kind = api::TemplateKind(r.kind);
  out.locale = api::Locale(r.locale);
  out.pages = r.pages;
  out.pdfa = r.pdfa;
  out.rendered_at = OptionalTime(r.rendered_at);
  out.sha256 = OptionalText(r.sha256);
  // The record's field ends in an underscore because signed is a C++ keyword.
  out.signed_ = r.is_signed;
  out.signed_from_id = OptionalText(r.signed_from_id);
  out.status = api::GeneratedDocumentStatus(r.status);
  out.subject_id = r.subject_id;
  out.subject_type = api::DocumentSubjectType(r.subject_type);
  // The source of the text can be a built-in reference or a stored template, and each part is
  // filled only when present.
  out.template_version.builtin_ref = OptionalText(r.builtin_ref);
  out.template_version.template_id = OptionalText(d.template_id);
  // A version of 0 means there is no stored template version to name, so the number is left out.
  if (d.template_version > 0) out.template_version.version = d.template_version;
  return out;
}

std::vector<api::GeneratedDocument> GeneratedDocuments(const std::vector<docs::Document>& ds) {
  return Map<api::GeneratedDocument>(
      ds, [](const docs::Document& d) { return GeneratedDocument(d); });
}

}  // namespace vorlo::http::view
