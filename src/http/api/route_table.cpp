/*
 * Builds a tree of path segments from the operations' templates and matches requests against it. A
 * constructor first fills the route list and then inserts each route by its index, so the tree
 * holds positions while a Match holds a pointer into the same list. Find splits the path and walks
 * the tree depth first; when the path fits but the method does not, it reports the methods of the
 * first node that fitted. Handle replaces handlers in place without a lock, so binding has to end
 * before lookups run on other threads.
 */
#include "http/api/route_table.h"

#include <algorithm>
#include <array>
#include <map>

#include "base/error.h"
#include "http/api/binding.h"
#include "http/server/request.h"

namespace vorlo::http::api {

std::string_view PathValues::Get(std::string_view name) const {
  for (const auto& [n, v] : values_) {
    if (n == name) return v;
  }
  return {};
}

// The pointer leads into a vector, so a later Add may invalidate it.
std::string* PathValues::Mutable(std::string_view name) {
  for (auto& [n, v] : values_) {
    if (n == name) return &v;
  }
  return nullptr;
}

std::vector<const Operation*> AllOperations() {
  std::vector<const Operation*> out;
  for (const Area& area : Areas()) {
    for (const Operation& op : area.operations) out.push_back(&op);
  }
  return out;
}

// One segment position of the templates: literal children, at most one parameter child, and the
// routes that end here, by method.
struct RouteTable::Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> literals;
  std::unique_ptr<Node> param;
  // Indexed by the Method value, so the size must keep up with that enum. -1 marks a method
  // without a route, because 0 is a valid route index.
  std::array<int, 5> routes{-1, -1, -1, -1, -1};

  bool HasRoutes() const {
    for (int r : routes) {
      if (r >= 0) return true;
    }
    return false;
  }
};

namespace {

// The results are views into `path`, whose text must outlive them. Empty segments count: "/a//b"
// gives "a", "", "b" and "/a/" gives "a", "". "/" gives one empty segment, and text without a
// leading slash gives none.
std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.empty() || path.front() != '/') return out;
  path.remove_prefix(1);
  out.reserve(static_cast<size_t>(std::count(path.begin(), path.end(), '/')) + 1);
  while (true) {
    size_t slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// Only a segment wholly in braces is a parameter; "x{id}" would be a literal.
bool IsParam(std::string_view seg) {
  return seg.size() >= 2 && seg.front() == '{' && seg.back() == '}';
}

}  // namespace

RouteTable::RouteTable(Handler not_implemented, std::string base_url)
    : base_url_(std::move(base_url)), root_(std::make_unique<Node>()) {
  for (const Operation* op : AllOperations()) {
    routes_.push_back(Route{op, not_implemented, false});
  }
  for (size_t i = 0; i < routes_.size(); ++i) Insert(i);
}

RouteTable::RouteTable(std::span<const Operation> operations, Handler not_implemented,
                       std::string base_url)
    : base_url_(std::move(base_url)), root_(std::make_unique<Node>()) {
  // Routes keep pointers into `operations`, so that list must outlive the table.
  for (const Operation& op : operations) routes_.push_back(Route{&op, not_implemented, false});
  for (size_t i = 0; i < routes_.size(); ++i) Insert(i);
}

RouteTable::~RouteTable() = default;

void RouteTable::Insert(size_t route_index) {
  const Operation& op = *routes_[route_index].operation;
  std::string pattern = base_url_ + std::string(op.path);
  if (pattern.empty() || pattern.front() != '/') {
    throw Panic("http/api: pattern " + pattern + " does not begin with a slash");
  }
  Node* node = root_.get();
  for (std::string_view seg : Segments(pattern)) {
    // The tree does not record parameter names, so templates that differ only in such a name share
    // a node, and the same method on both is refused as a duplicate.
    if (IsParam(seg)) {
      if (!node->param) node->param = std::make_unique<Node>();
      node = node->param.get();
    } else {
      auto it = node->literals.find(seg);
      if (it == node->literals.end()) {
        it = node->literals.emplace(std::string(seg), std::make_unique<Node>()).first;
      }
      node = it->second.get();
    }
  }
  int& slot = node->routes[static_cast<size_t>(op.method)];
  if (slot >= 0) {
    throw Panic("http/api: " + std::string(MethodName(op.method)) + " " + pattern +
                " registered twice");
  }
  slot = static_cast<int>(route_index);
}

void RouteTable::Handle(std::string_view operation_id, Handler handler) {
  for (Route& r : routes_) {
    if (r.operation->operation_id != operation_id) continue;
    if (r.implemented) {
      throw Panic("http/api: handler for " + std::string(operation_id) + " bound twice");
    }
    // The route stays at its place in the list, so the tree's indexes and pointers already handed
    // out remain valid.
    r.handler = std::move(handler);
    r.implemented = true;
    return;
  }
  throw Panic("http/api: no operation " + std::string(operation_id));
}

size_t RouteTable::NotImplementedCount() const {
  size_t n = 0;
  for (const Route& r : routes_) n += r.implemented ? 0 : 1;
  return n;
}

const Route* RouteTable::ByOperationId(std::string_view operation_id) const {
  for (const Route& r : routes_) {
    if (r.operation->operation_id == operation_id) return &r;
  }
  return nullptr;
}

Match RouteTable::Find(const server::Request& request) const {
  bool escaped = HasRawPath(request);
  Match m = Find(request.method(), escaped ? request.raw_path() : request.path());
  m.escaped = escaped;
  return m;
}

Match RouteTable::Find(std::string_view method, std::string_view path) const {
  Match match;
  std::vector<std::string_view> segments = Segments(path);
  // Insert accepts only patterns with a leading slash, so a path without one cannot fit and stays
  // kNotFound.
  if (segments.empty()) return match;
  Method m{};
  // An unknown method still walks the tree, so HEAD on an existing path gives kMethodNotAllowed,
  // not kNotFound.
  bool known_method = ParseMethod(method, &m);

  struct Walk {
    const std::vector<std::string_view>& segments;
    bool known_method;
    Method method;
    const Node* first_end = nullptr;  // first node, in literal-first order, that ends the path
    std::vector<std::string_view> values;

    // Depth-first, literal before parameter; returns the route index or -1.
    int From(const Node* node, size_t i) {
      if (i == segments.size()) {
        if (!node->HasRoutes()) return -1;
        // The node is noted even if it lacks the method, and -1 then sends the walk on to other
        // branches. For GET on "maps/import" the literal "import" has no GET route, so the
        // parameter child is tried and takes "import" as its value.
        if (!first_end) first_end = node;
        return known_method ? node->routes[static_cast<size_t>(method)] : -1;
      }
      if (auto it = node->literals.find(segments[i]); it != node->literals.end()) {
        int r = From(it->second.get(), i + 1);
        if (r >= 0) return r;
      }
      if (node->param) {
        values.push_back(segments[i]);
        int r = From(node->param.get(), i + 1);
        if (r >= 0) return r;
        // Drops the value of a failed branch. Success returns earlier, so `values` ends up with
        // just the segments along the route found.
        values.pop_back();
      }
      return -1;
    }
  };
  Walk walk{segments, known_method, m};
  int found = walk.From(root_.get(), 0);
  const Node* first_end = walk.first_end;
  const std::vector<std::string_view>& values = walk.values;
  if (found >= 0) {
    const Route& route = routes_[static_cast<size_t>(found)];
    match.outcome = Match::Outcome::kFound;
    match.route = &route;
    // Base URL parameters are not expected; the template's parameters pair with the values.
    auto names = route.operation->path_params;
    for (size_t i = 0; i < values.size() && i < names.size(); ++i) {
      match.values.Add(names[i], std::string(values[i]));
    }
    return match;
  }
  if (first_end) {
    match.outcome = Match::Outcome::kMethodNotAllowed;
    // Rising indexes follow the Method enum, which is what makes the list sorted.
    for (size_t k = 0; k < first_end->routes.size(); ++k) {
      if (first_end->routes[k] >= 0) match.allowed.push_back(static_cast<Method>(k));
    }
  }
  return match;
}

}  // namespace vorlo::http::api
