// The preview and generated-document operations are described with their records and their
// PDF answers: no body or answer of theirs is a placeholder.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <map>

#include "http/api/operation.h"
#include "http/api/route_table.h"

namespace vorlo::http::api {
namespace {

TEST(OpenApiDocuments, OperationsAnswerWrittenRecordsAndPDFs) {
  YAML::Node doc = YAML::Load(std::string(OpenApiYaml()));
  const YAML::Node schemas = doc["components"]["schemas"];
  // Operation id to the expected status and answer record. An empty record name stands for an
  // answer without a JSON record, such as the two PDF answers checked below.
  const std::map<std::string, std::pair<int, std::string>> want = {
      {"previewTemplate", {200, ""}},
      {"listGeneratedDocuments", {200, "GeneratedDocumentPage"}},
      {"getGeneratedDocument", {200, "GeneratedDocument"}},
      {"getGeneratedDocumentLink", {200, "FileLink"}},
      {"getGeneratedDocumentFile", {200, ""}},
      {"retryRender", {202, ""}}};
  size_t seen = 0;
  for (const Operation* op : AllOperations()) {
    auto it = want.find(std::string(op->operation_id));
    if (it == want.end()) continue;
    ++seen;
    EXPECT_EQ(op->answer_status, it->second.first) << it->first;
    EXPECT_EQ(op->answer_record, it->second.second) << it->first;
  }
  // Operations outside the map are skipped above, so without this count a renamed or removed
  // operation would pass unchecked.
  EXPECT_EQ(seen, want.size());
  for (const char* name : {"GeneratedDocumentPage", "GeneratedDocument", "FileLink",
                           "TemplatePreviewInput", "TemplatePreviewSample1"}) {
    // The nodes are const, so looking up a missing key yields a node that tests false and adds
    // nothing to the document.
    EXPECT_TRUE(schemas[name]["properties"]) << name << " is a placeholder";
  }
  // This schema is a choice between others, so it is checked for its alternatives and not for
  // properties.
  EXPECT_TRUE(schemas["TemplatePreviewSample"]["oneOf"]);
  const YAML::Node paths = doc["paths"];
  const std::string prefix = "/api/admin/v1/marinas/{marinaId}";
  for (const std::string& path : {prefix + "/templates/{templateId}/preview",
                                 prefix + "/generated-documents/{generatedDocumentId}/file"}) {
    // The two paths use different methods; whichever of post and get is described is taken, post
    // first.
    const YAML::Node op = paths[path]["post"] ? paths[path]["post"] : paths[path]["get"];
    ASSERT_TRUE(op) << path;
    EXPECT_TRUE(op["responses"]["200"]["content"]["application/pdf"]) << path;
  }
}

}  // namespace
}  // namespace vorlo::http::api
