#include "http/middleware/policy.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "base/error.h"
#include "base/quote.h"
#include "http/middleware/text.h"

namespace vorlo::http::middleware {
namespace {

using internal::IsJSONType;
using internal::Lower;

// What one operation node says, before the rules are applied.
struct Decoded {
  std::string operation_id;
  bool has_security = false;
  YAML::Node security;
  bool has_max_body = false;
  int64_t max_body = 0;
  int64_t max_stream = 0;
  bool offline = false;
  std::string idempotency;
  std::vector<std::string> body_types;
};

Decoded Decode(const YAML::Node& op) {
  Decoded d;
  if (!op.IsMap()) throw YAML::Exception(YAML::Mark::null_mark(), "operation is not a map");
  if (auto n = op["operationId"]) d.operation_id = n.as<std::string>();
  if (auto n = op["security"]) {
    if (!n.IsSequence()) throw YAML::Exception(n.Mark(), "security is not a list");
    d.has_security = true;
    d.security = n;
  }
  if (auto n = op["x-vorlo-max-body-bytes"]) {
    d.has_max_body = true;
    d.max_body = n.as<int64_t>();
  }
  if (auto n = op["x-vorlo-max-stream-bytes"]) d.max_stream = n.as<int64_t>();
  if (auto n = op["x-vorlo-offline"]) d.offline = n.as<bool>();
  if (auto n = op["x-vorlo-idempotency"]) d.idempotency = n.as<std::string>();
  if (auto body = op["requestBody"]) {
    if (auto content = body["content"]) {
      if (!content.IsMap()) throw YAML::Exception(content.Mark(), "content is not a map");
      for (const auto& kv : content) d.body_types.push_back(Lower(kv.first.as<std::string>()));
    }
  }
  std::sort(d.body_types.begin(), d.body_types.end());
  return d;
}

std::string MethodOf(std::string_view scheme) {
  if (scheme == "cookieAuth") return "session";
  if (scheme == "apiKeyAuth") return "api_key";
  if (scheme == "deviceAuth") return "device";
  return {};
}

Policy Build(std::string_view method, std::string_view path, const Decoded& d,
             const YAML::Node& top_security) {
  auto fail = [&](std::string_view what) {
    return Error(fmt::format("middleware: {} {}: {}", method, path, what));
  };
  Policy p;
  p.operation_id = d.operation_id;
  p.max_body_bytes = d.max_body;
  p.max_stream_bytes = d.max_stream;
  p.offline = d.offline;
  p.body_types = d.body_types;
  if (d.max_body > kMaxBodyBytesLimit) throw fail("x-vorlo-max-body-bytes out of range");
  if (!d.idempotency.empty() && d.idempotency != "domain") {
    throw fail("x-vorlo-idempotency must be domain");
  }
  p.domain_idempotency = d.idempotency == "domain";
  if (d.max_stream != 0) {
    bool ok = d.max_stream > 0 && d.max_stream <= kMaxStreamBytesLimit && !d.has_max_body &&
              p.BinaryBody() && path.find('{') == std::string_view::npos;
    if (!ok) {
      throw fail(fmt::format("x-vorlo-max-stream-bytes needs a raw body on a fixed path, at most "
                             "{}, without x-vorlo-max-body-bytes",
                             kMaxStreamBytesLimit));
    }
  }

  YAML::Node security = d.has_security ? d.security : top_security;
  size_t alternatives = 0;
  size_t proxy = 0;
  if (security && security.IsSequence()) {
    for (const auto& alt : security) {
      ++alternatives;
      std::vector<std::string> names;
      if (alt.IsMap()) {
        for (const auto& kv : alt) names.push_back(kv.first.as<std::string>());
      } else if (!alt.IsNull()) {
        throw fail("security alternative is not a map");
      }
      auto has = [&](std::string_view n) {
        return std::find(names.begin(), names.end(), n) != names.end();
      };
      if (has("appPin") || has("remoteCookie")) {
        if (names.size() != 1) throw fail("appPin and remoteCookie go alone");
        ++proxy;
        continue;
      }
      if (has("instanceToken")) {
        if (names.size() != 1) throw fail("instanceToken goes alone");
        p.instance_token = true;
        continue;
      }
      std::string auth;
      bool csrf = false;
      for (const std::string& n : names) {
        if (n == "csrfToken") {
          csrf = true;
          continue;
        }
        std::string m = MethodOf(n);
        if (m.empty()) throw fail("unknown security scheme " + Quote(n));
        // Two credentials in one alternative have no meaning this server could check.
        if (!auth.empty()) throw fail("security alternative with more than one authentication");
        auth = m;
      }
      if (auth.empty()) throw fail("security alternative without authentication");
      if (csrf && auth != "session") throw Error("middleware: csrfToken only goes with cookieAuth");
      if (!p.Accepts(auth)) p.methods.push_back(auth);
      if (csrf) p.csrf = true;
    }
  }
  p.proxy_only = alternatives > 0 && proxy == alternatives;
  if (p.offline && (p.Public() || p.proxy_only || p.instance_token)) {
    throw fail("x-vorlo-offline needs an authenticated operation");
  }
  return p;
}

}  // namespace

bool Policy::Accepts(std::string_view method) const {
  return std::find(methods.begin(), methods.end(), method) != methods.end();
}

bool Policy::BinaryBody() const {
  if (body_types.empty()) return false;
  return std::none_of(body_types.begin(), body_types.end(),
                      [](const std::string& t) { return IsJSONType(t); });
}

std::string PolicyKey(std::string_view method, std::string_view route) {
  std::string key;
  key.reserve(method.size() + 1 + route.size());
  for (char c : method) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  key += ' ';
  key += route;
  return key;
}

const Policy* Policies::Lookup(std::string_view method, std::string_view route) const {
  auto it = by_key_.find(PolicyKey(method, route));
  return it == by_key_.end() ? nullptr : &it->second;
}

Policies ParsePolicies(std::string_view description) {
  YAML::Node doc;
  YAML::Node paths;
  YAML::Node top_security;
  try {
    doc = YAML::Load(std::string(description));
    if (!doc.IsMap()) throw YAML::Exception(YAML::Mark::null_mark(), "document is not a map");
    top_security = doc["security"];
    if (top_security && !top_security.IsSequence()) {
      throw YAML::Exception(top_security.Mark(), "security is not a list");
    }
    paths = doc["paths"];
    if (paths && !paths.IsMap()) throw YAML::Exception(paths.Mark(), "paths is not a map");
  } catch (const YAML::Exception& e) {
    throw errors::Wrap("middleware: parse contract", Error(e.what()));
  }
  static constexpr std::string_view kMethods[] = {"get",   "put",  "post",   "delete",
                                                  "patch", "head", "options"};
  Policies out;
  if (!paths) return out;
  for (const auto& item : paths) {
    std::string path;
    try {
      path = item.first.as<std::string>();
      if (!item.second.IsMap()) continue;
    } catch (const YAML::Exception& e) {
      throw errors::Wrap("middleware: parse contract", Error(e.what()));
    }
    for (const auto& kv : item.second) {
      std::string method = kv.first.as<std::string>();
      if (std::find(std::begin(kMethods), std::end(kMethods), method) == std::end(kMethods)) {
        continue;
      }
      Decoded d;
      try {
        d = Decode(kv.second);
      } catch (const YAML::Exception& e) {
        throw errors::Wrap(fmt::format("middleware: {} {}", method, path), Error(e.what()));
      }
      out.Add(PolicyKey(method, path), Build(method, path, d, top_security));
    }
  }
  return out;
}

}  // namespace vorlo::http::middleware
