// The route table: every operation of the API with its handler, and the matching of a request's
// method and path to one of them.
//
// Built once at start-up, before any request is served; from then on it is only read, by any
// number of serving threads at once, without locks. Every operation starts with the handler given
// for operations not built yet (which answers the problem "not_implemented", 501); the wiring then
// binds the real handlers by operation id.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/api/operation.h"

namespace vorlo::http::server {
class Request;
class ResponseWriter;
}  // namespace vorlo::http::server

namespace vorlo::http::api {

// The values of a matched route's path parameters, by name, in the order of the template.
class PathValues {
 public:
  // The value of the parameter `name`, or empty text when the route has none of that name.
  std::string_view Get(std::string_view name) const;
  // The stored value of `name` for changing in place, or nullptr.
  std::string* Mutable(std::string_view name);
  size_t size() const { return values_.size(); }
  const std::pair<std::string_view, std::string>& operator[](size_t i) const { return values_[i]; }
  void Add(std::string_view name, std::string value) { values_.emplace_back(name, std::move(value)); }

 private:
  std::vector<std::pair<std::string_view, std::string>> values_;
};

// A handler answers one operation; it writes the whole response itself.
using Handler = std::function<void(server::ResponseWriter&, server::Request&, const PathValues&)>;

struct Route {
  const Operation* operation;
  Handler handler;
  bool implemented;  // false while the operation answers with the not-implemented handler
};

struct Match {
  enum class Outcome { kFound, kNotFound, kMethodNotAllowed };
  Outcome outcome = Outcome::kNotFound;
  const Route* route = nullptr;  // set for kFound
  PathValues values;             // set for kFound
  // True when the values were matched on the path as received, still percent-encoded: see
  // Find(const server::Request&). Binding then decodes them.
  bool escaped = false;
  std::vector<Method> allowed;   // for kMethodNotAllowed: the methods the path has, sorted
};

class RouteTable {
 public:
  // All operations of Areas(), in registration order, each answered by `not_implemented`.
  // `base_url` is put in front of every path template as it stands ("" or a text that begins
  // with "/").
  explicit RouteTable(Handler not_implemented, std::string base_url = "");
  // The same over a given list of operations (tests).
  RouteTable(std::span<const Operation> operations, Handler not_implemented,
             std::string base_url = "");
  ~RouteTable();
  RouteTable(const RouteTable&) = delete;
  RouteTable& operator=(const RouteTable&) = delete;

  // Binds the handler of one operation. Panics on an unknown operation id or on a second
  // binding of the same operation: both are wiring faults that must stop the start-up.
  void Handle(std::string_view operation_id, Handler handler);

  // Finds the route for a method and a decoded path. Literal segments match exactly and
  // case-sensitively, a parameter takes one whole segment (an empty one too: binding refuses
  // it, so the client learns which parameter was empty), a trailing slash is not ignored. Where a literal and a parameter segment both fit, the literal one wins when the
  // route reached through it has the request's method; otherwise the parameter one is tried.
  // A path that fits some template without the method gives kMethodNotAllowed.
  Match Find(std::string_view method, std::string_view path) const;
  // Finds the route of a request. When the path as received is not the plain escaping of its
  // decoded form (it carries an escape such as "%2F" that plain escaping would not write), the
  // received form is matched, so that an encoded slash stays inside its segment, and the
  // values come out still encoded (Match::escaped); otherwise the decoded path is matched.
  Match Find(const server::Request& request) const;

  // The registered routes in registration order.
  std::span<const Route> routes() const { return routes_; }
  // The pattern of a route: the base URL followed by the template.
  std::string Pattern(const Route& route) const { return base_url_ + std::string(route.operation->path); }
  // How many operations still answer "not_implemented".
  size_t NotImplementedCount() const;
  // The route of an operation id, or nullptr.
  const Route* ByOperationId(std::string_view operation_id) const;

 private:
  struct Node;
  void Insert(size_t route_index);

  std::string base_url_;
  std::vector<Route> routes_;
  std::unique_ptr<Node> root_;
};

// All operations of every area in registration order: paths in the order of the description, the
// methods of one path alphabetically.
std::vector<const Operation*> AllOperations();

}  // namespace vorlo::http::api
