// The operations of the REST API as the API source under api/ describes them. The entries are
// generated (api/gen.py) into constant tables, one per area, and only read.
#pragma once

#include <any>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/api/instant.h"

namespace vorlo::http::api {

// Alphabetical, which is also the order in which one path's methods are registered.
enum class Method : uint8_t { kDelete, kGet, kPatch, kPost, kPut };

// The security requirement of an operation, as a named set of alternatives. kRead and kWrite are
// the two sets that most admin operations share; the rest are the special cases of the account,
// device, desktop and bridge surfaces.
enum class Security : uint8_t {
  kPublic,            // no requirement
  kRead,              // session cookie, API key or device token
  kWrite,             // session cookie with CSRF token, API key or device token
  kDevice,            // device token
  kSession,           // session cookie
  kSessionCsrf,       // session cookie with CSRF token
  kSessionOrDevice,   // session cookie or device token
  kSessionOrRemote,   // session cookie, or the remote proxy's cookie
  kCsrfOrAppPin,      // session cookie with CSRF token, or the app PIN
  kCsrfOrRemote,      // session cookie with CSRF token, or the remote proxy's cookie
  kInstanceToken,     // the desktop process token alone
  kAppPin,            // the app PIN alone (checked by the desktop proxy)
  kRemoteCookie,      // the remote proxy's cookie alone (checked by the desktop proxy)
};

enum class BodyKind : uint8_t {
  kNone,  // the operation reads no body
  kJson,  // a JSON document, decoded strictly into body_record
  kRaw,   // the bytes themselves (uploads, restore archives, webhook payloads)
  kForm,  // a form-encoded body
};

enum class ParameterIn : uint8_t { kQuery, kHeader };

// How a parameter's text is converted. Dates and enumerations are text to the binding: it
// never tests their form or membership.
enum class ParamType : uint8_t { kText, kInteger, kBoolean, kInstant, kEnum };

// One parameter's converted value, handed to the field's setter, which moves out what its
// field's type needs.
struct ParamValue {
  std::string text;                // kText, kEnum
  int64_t integer = 0;             // kInteger
  bool boolean = false;            // kBoolean
  Instant instant;                 // kInstant
  std::vector<std::string> texts;  // a list parameter: one element per occurrence
};

// Stores a bound value into its field of the operation's parameter record (`record` points to
// that record).
using ParamSetter = void (*)(void* record, ParamValue& value);

struct Parameter {
  ParameterIn in;
  std::string_view name;  // as the description writes it ("If-Match", "limit")
  std::string_view kind;  // "text", "date", "integer", "int64", "boolean", "instant", an
                          // enumeration or "list<Enumeration>"
  bool required;
  ParamType type = ParamType::kText;
  bool list = false;  // a query parameter that may repeat, one element per occurrence
  ParamSetter set = nullptr;
};

// The parameter record type of an operation: its name ("ListChargesParams"), a fresh record
// with every optional field absent, and the record's address inside such a holder.
struct ParamsRecord {
  std::string_view name;
  std::any (*make)();
  void* (*address)(std::any& record);
};

struct Operation {
  std::string_view operation_id;  // "getMeta"
  std::string_view name;          // the handler name: the operation id with a capital ("GetMeta")
  Method method = Method::kGet;
  std::string_view path;          // the path template, "{name}" for a parameter segment
  std::span<const std::string_view> path_params = {};  // in the order of the template
  std::span<const Parameter> params = {};              // query, then header parameters
  const ParamsRecord* params_record = nullptr;         // set exactly when params is not empty
  Security security = Security::kPublic;
  BodyKind body = BodyKind::kNone;
  std::span<const std::string_view> body_types = {};   // content types of the body
  std::string_view body_record = {};                   // the JSON body's record, when known
  bool body_optional = false;                          // an empty body is accepted
  int answer_status = 0;                               // the success status, when known
  std::string_view answer_record = {};                 // the success answer's record, when known
  int64_t max_body_bytes = 0;                          // "x-vorlo-max-body-bytes"; 0: default
  int64_t max_stream_bytes = 0;                        // "x-vorlo-max-stream-bytes"; 0: none
  bool offline = false;                                // "x-vorlo-offline"
  bool domain_idempotency = false;                     // "x-vorlo-idempotency": "domain"
  std::string_view section = {};                       // the group in the API source
};

// The operations of one area file, in registration order.
struct Area {
  std::string_view name;
  std::span<const Operation> operations;
};

// Every area in the order of the description (generated).
std::span<const Area> Areas();

// The alternatives of a security requirement, each the names of its schemes as the API
// description writes them ({"cookieAuth", "csrfToken"}, {"apiKeyAuth"}, …); empty for kPublic.
// Generated with the route table.
std::span<const std::span<const std::string_view>> SecurityAlternatives(Security s);

// "GET", "POST", …
std::string_view MethodName(Method m);
// The method for its name in capitals; false for any other method (HEAD, OPTIONS, …).
bool ParseMethod(std::string_view name, Method* out);
// True for the methods that change state (everything but GET).
inline bool Unsafe(Method m) { return m != Method::kGet; }

// The OpenAPI 3.1 document generated from the same source, embedded in the executable.
std::string_view OpenApiYaml();

}  // namespace vorlo::http::api
