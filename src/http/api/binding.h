// Parameter binding: what every operation does with a matched request before its middleware
// and handler run. One generic binder walks the operation's descriptor (operation.h): the path
// values in the order of the template, then the query parameters, then the header parameters,
// each group in its record order, and stops at the first failure. It tests kinds only: no
// length, pattern, range, enumeration membership or default of the description is applied.
//
// The binder keeps nothing between requests and may run on any number of threads at once.
#pragma once

#include <any>
#include <map>
#include <optional>
#include <vector>
#include <typeinfo>

#include "base/context.h"
#include "base/error.h"
#include "http/api/bind_error.h"
#include "http/api/operation.h"
#include "http/api/route_table.h"

namespace vorlo::http::server {
class Request;
class ResponseWriter;
}  // namespace vorlo::http::server

namespace vorlo::http::api {

// Binds the request's parameters for `op`. `path` holds the values that the route table matched
// for the template's parameters; when `escaped` (Match::escaped) they are still percent-encoded
// and are decoded here, as path segments ("+" stays "+"). On success the path values are
// decoded in place and `params` holds the operation's parameter record (left empty for an
// operation without query or header parameters); on failure the first failure is returned and
// `params` must not be used.
std::optional<BindError> Bind(const Operation& op, const server::Request& req, bool escaped,
                              PathValues& path, std::any& params);

// True when the path as received differs from the plain escaping of its decoded form.
bool HasRawPath(const server::Request& req);

// Every query value by decoded name, each list in the order received, read as Bind reads them
// (pieces with ";" or a malformed escape dropped; a query of too many pieces reads as none).
// For handlers that validate a whole query themselves, as the report endpoints do.
std::map<std::string, std::vector<std::string>, std::less<>> QueryValues(std::string_view query);

// The operation's parameter record out of the holder that Bind filled. Panics when the holder
// holds another record: that is a wiring fault.
template <class P>
const P& ParamsOf(const std::any& params) {
  const P* p = std::any_cast<P>(&params);
  if (!p) throw Panic(std::string("http/api: no ") + typeid(P).name() + " bound");
  return *p;
}

// The answer to a binding failure: the problem "bad_request" (400) whose detail is the error's
// text, with one field error that names the parameter ("invalid", "required" or
// "too_many_values") and says what was expected. `ctx` supplies the request identifier.
void WriteBindProblem(server::ResponseWriter& w, const Context& ctx, const server::Request& req,
                      const BindError& e);

}  // namespace vorlo::http::api
