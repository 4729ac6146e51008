/*
 * Turns the YAML description of the API into a table of per-operation policies and looks them up
 * by method and route. ParsePolicies walks the paths, has Decode gather the plain facts of each
 * operation, fills in the document's default security and passes the result to BuildPolicy, which
 * checks the rules and derives the policy. A broken rule throws, so the whole description is
 * refused instead of one operation losing its policy. Entries are stored under PolicyKey, and
 * Lookup must form exactly the same key.
 */
#include "http/middleware/policy.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "base/error.h"
#include "base/quote.h"
#include "http/middleware/text.h"

namespace vorlo::http::middleware {
namespace {

using internal::IsJSONType;
using internal::Lower;

// The facts of one operation node; a security alternative that is neither a map nor empty is
// refused here, as the rules would.
OperationFacts Decode(std::string_view method, std::string_view path, const YAML::Node& op) {
  OperationFacts d;
  d.method = std::string(method);
  d.path = std::string(path);
  // Shape errors are thrown as YAML exceptions because ParsePolicies catches those and adds the
  // method and path.
  if (!op.IsMap()) throw YAML::Exception(YAML::Mark::null_mark(), "operation is not a map");
  if (auto n = op["operationId"]) d.operation_id = n.as<std::string>();
  if (auto n = op["security"]) {
    if (!n.IsSequence()) throw YAML::Exception(n.Mark(), "security is not a list");
    // Makes the list present even when it is empty: "security: []" means no alternatives, while a
    // missing key leaves the optional unset and lets the document's default apply.
    d.security.emplace();
    for (const auto& alt : n) {
      // A null or empty alternative leaves an empty list of names, which BuildPolicy refuses as
      // lacking authentication.
      std::vector<std::string>& names = d.security->emplace_back();
      if (alt.IsMap()) {
        for (const auto& kv : alt) names.push_back(kv.first.as<std::string>());
      } else if (!alt.IsNull()) {
        throw Error(fmt::format("middleware: {} {}: security alternative is not a map", method,
                                path));
      }
    }
  }
  if (auto n = op["x-vorlo-max-body-bytes"]) d.max_body_bytes = n.as<int64_t>();
  if (auto n = op["x-vorlo-max-stream-bytes"]) d.max_stream_bytes = n.as<int64_t>();
  if (auto n = op["x-vorlo-offline"]) d.offline = n.as<bool>();
  if (auto n = op["x-vorlo-idempotency"]) d.idempotency = n.as<std::string>();
  if (auto body = op["requestBody"]) {
    if (auto content = body["content"]) {
      if (!content.IsMap()) throw YAML::Exception(content.Mark(), "content is not a map");
      for (const auto& kv : content) d.body_types.push_back(kv.first.as<std::string>());
    }
  }
  return d;
}

std::string MethodOf(std::string_view scheme) {
  // An empty result means an unknown scheme; csrfToken, appPin, remoteCookie and instanceToken are
  // dealt with before this is asked.
  if (scheme == "cookieAuth") return "session";
  if (scheme == "apiKeyAuth") return "api_key";
  if (scheme == "deviceAuth") return "device";
  return {};
}

}  // namespace

Policy BuildPolicy(const OperationFacts& d) {
  std::string_view method = d.method;
  std::string_view path = d.path;
  auto fail = [&](std::string_view what) {
    return Error(fmt::format("middleware: {} {}: {}", method, path, what));
  };
  Policy p;
  p.operation_id = d.operation_id;
  // Absent and 0 become the same here, which is why the streaming check below asks the optional
  // itself whether a body limit was given.
  p.max_body_bytes = d.max_body_bytes.value_or(0);
  p.max_stream_bytes = d.max_stream_bytes;
  p.offline = d.offline;
  // Filled before the streaming check, since BinaryBody reads these types.
  for (const std::string& t : d.body_types) p.body_types.push_back(Lower(t));
  std::sort(p.body_types.begin(), p.body_types.end());
  if (p.max_body_bytes > kMaxBodyBytesLimit) throw fail("x-vorlo-max-body-bytes out of range");
  if (!d.idempotency.empty() && d.idempotency != "domain") {
    throw fail("x-vorlo-idempotency must be domain");
  }
  p.domain_idempotency = d.idempotency == "domain";
  if (p.max_stream_bytes != 0) {
    // Any non-zero stream size has to meet all conditions, so a negative one is refused too. A
    // path with a "{" parameter does not qualify.
    bool ok = p.max_stream_bytes > 0 && p.max_stream_bytes <= kMaxStreamBytesLimit &&
              !d.max_body_bytes && p.BinaryBody() && path.find('{') == std::string_view::npos;
    if (!ok) {
      throw fail(fmt::format("x-vorlo-max-stream-bytes needs a raw body on a fixed path, at most "
                             "{}, without x-vorlo-max-body-bytes",
                             kMaxStreamBytesLimit));
    }
  }

  size_t alternatives = 0;
  size_t proxy = 0;
  if (d.security) {
    for (const std::vector<std::string>& names : *d.security) {
      ++alternatives;
      auto has = [&](std::string_view n) {
        return std::find(names.begin(), names.end(), n) != names.end();
      };
      if (has("appPin") || has("remoteCookie")) {
        if (names.size() != 1) throw fail("appPin and remoteCookie go alone");
        // Counted apart from the other alternatives and adds no method; the totals decide
        // proxy_only after the loop.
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
          // Only noted here, so the order of names within an alternative does not matter; whether
          // it goes with a session is checked once all names are read.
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
      // A method named by several alternatives is listed once.
      if (!p.Accepts(auth)) p.methods.push_back(auth);
      // One alternative with csrfToken sets the flag for the whole operation, also when another
      // alternative omits it.
      if (csrf) p.csrf = true;
    }
  }
  // With appPin and cookieAuth as two alternatives the counts are 1 and 2, so this is false. The
  // test for more than zero keeps an operation without alternatives from matching as 0 == 0.
  p.proxy_only = alternatives > 0 && proxy == alternatives;
  // Has to follow the loop, which settles the methods and flags it reads.
  if (p.offline && (p.Public() || p.proxy_only || p.instance_token)) {
    throw fail("x-vorlo-offline needs an authenticated operation");
  }
  return p;
}

bool Policy::Accepts(std::string_view method) const {
  return std::find(methods.begin(), methods.end(), method) != methods.end();
}

bool Policy::BinaryBody() const {
  // none_of is true for an empty list, so an operation without body types would otherwise count as
  // binary.
  if (body_types.empty()) return false;
  return std::none_of(body_types.begin(), body_types.end(),
                      [](const std::string& t) { return IsJSONType(t); });
}

std::string PolicyKey(std::string_view method, std::string_view route) {
  std::string key;
  key.reserve(method.size() + 1 + route.size());
  // toupper is undefined for negative values, hence the cast through unsigned char. "post" and
  // "/a" give "POST /a".
  for (char c : method) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  key += ' ';
  key += route;
  return key;
}

const Policy* Policies::Lookup(std::string_view method, std::string_view route) const {
  // The key of a request's route fits on the stack: looked up without building a string.
  char small[256];
  // The 1 is for the blank. "POST" with a route of 251 characters fills the 256 bytes exactly; one
  // more takes the slower way. The pointer returned in either case refers into this object and
  // must not outlive it.
  if (method.size() + 1 + route.size() > sizeof small) {
    auto it = by_key_.find(PolicyKey(method, route));
    return it == by_key_.end() ? nullptr : &it->second;
  }
  size_t n = 0;
  for (char c : method) small[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  small[n++] = ' ';
  std::memcpy(small + n, route.data(), route.size());
  auto it = by_key_.find(std::string_view(small, n + route.size()));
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
  // Other keys of a path, such as "parameters", are skipped, and so is a method not written in
  // lower case.
  static constexpr std::string_view kMethods[] = {"get",   "put",  "post",   "delete",
                                                  "patch", "head", "options"};
  Policies out;
  if (!paths) return out;
  // The document's own alternatives, for operations that name none.
  std::vector<std::vector<std::string>> top;
  // A malformed default is remembered rather than thrown at once, so it does no harm when every
  // operation names its own security.
  bool top_refused = false;  // refused where an operation falls back on it
  if (top_security) {
    for (const auto& alt : top_security) {
      std::vector<std::string>& names = top.emplace_back();
      if (alt.IsMap()) {
        for (const auto& kv : alt) names.push_back(kv.first.as<std::string>());
      } else if (!alt.IsNull()) {
        top_refused = true;
      }
    }
  }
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
      OperationFacts d;
      try {
        d = Decode(method, path, kv.second);
      } catch (const YAML::Exception& e) {
        throw errors::Wrap(fmt::format("middleware: {} {}", method, path), Error(e.what()));
      }
      // Tests for presence, not emptiness: an operation with "security: []" keeps its empty list
      // and does not inherit the default.
      if (!d.security && top_security) {
        if (top_refused) {
          throw Error(fmt::format("middleware: {} {}: security alternative is not a map", method,
                                  path));
        }
        d.security = top;
      }
      out.Add(PolicyKey(method, path), BuildPolicy(d));
    }
  }
  return out;
}

}  // namespace vorlo::http::middleware
