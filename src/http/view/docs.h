// The answers of the print-template operations: the kinds with their fields, the marina's
// templates with their published locales, and template versions with their page settings.
#pragma once

#include <vector>

#include "domain/docs/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

std::vector<api::TemplateKindInfo> TemplateKinds(const std::vector<docs::KindDetail>& kinds);
api::Template Template(const docs::Template& t);
std::vector<api::Template> Templates(const std::vector<docs::Template>& ts);
api::TemplateVersion TemplateVersion(const store::TemplateVersion& v);
std::vector<api::TemplateVersion> TemplateVersions(const std::vector<store::TemplateVersion>& vs);
api::GeneratedDocument GeneratedDocument(const docs::Document& d);
std::vector<api::GeneratedDocument> GeneratedDocuments(const std::vector<docs::Document>& ds);

}  // namespace vorlo::http::view
