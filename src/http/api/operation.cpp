/*
 * Converts HTTP methods to and from their capital names and returns the embedded API description.
 * Parsing compares against the printed names, so the two directions cannot disagree.
 */
#include "http/api/operation.h"

#include "base/embed.h"

namespace vorlo::embedded {
std::span<const EmbeddedFile> api_description();
}  // namespace vorlo::embedded

namespace vorlo::http::api {

std::string_view MethodName(Method m) {
  switch (m) {
    case Method::kDelete: return "DELETE";
    case Method::kGet: return "GET";
    case Method::kPatch: return "PATCH";
    case Method::kPost: return "POST";
    case Method::kPut: return "PUT";
  }
  return "";
}

bool ParseMethod(std::string_view name, Method* out) {
  for (Method m : {Method::kDelete, Method::kGet, Method::kPatch, Method::kPost, Method::kPut}) {
    if (MethodName(m) == name) {
      *out = m;
      return true;
    }
  }
  // `*out` keeps its old value here, so a caller must test the result before using it.
  return false;
}

std::string_view OpenApiYaml() {
  auto files = embedded::api_description();
  return files.empty() ? std::string_view{} : files.front().data;
}

}  // namespace vorlo::http::api
