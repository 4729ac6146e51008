// The single-page web applications built into the executable: the admin console under
// "/admin/" and the online booking pages under "/b/" (with the booking loader "/embed.js").
// The server delivers their files with the right content types and caching rules, answers
// every in-application route with the index page so that deep links work, and shows a
// placeholder page when the executable was built without an application.
//
// (The namespace is webapp: "static" is a C++ keyword.)
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "http/server/server.h"

namespace vorlo::http::webapp {

// One application: a read-only tree of files and the URL prefix it is served under. Cheap to
// copy; safe on many threads.
class App {
 public:
  using Files = std::map<std::string, std::string_view, std::less<>>;

  // The embedded tree `tree` ("admin" or "booking") served under `prefix` ("/admin/"). A missing
  // tree gives an application without files. Never fails.
  static App Load(std::string_view tree, std::string prefix);
  // The tree read from a directory of the disk (development: a fresh web build without a new
  // executable). Regular files only, read once; a missing directory gives an application
  // without files.
  static App FromDirectory(const std::filesystem::path& dir, std::string name, std::string prefix);
  // An application over the given files (paths relative to the tree, bytes outliving the App).
  App(std::string name, std::string prefix, Files files);

  const std::string& name() const { return name_; }
  const std::string& prefix() const { return prefix_; }
  // The bytes of "index.html", when the tree has it.
  std::optional<std::string_view> Index() const;

  // GET and HEAD: ServeFile of the path less the prefix, with index fallback; other methods 405.
  server::Handler Handler() const;
  // The index page (no-cache), or the placeholder page without one.
  void ServeIndex(const Context& ctx, server::Request& req, server::ResponseWriter& w) const;
  // One file of the tree. `name` is cleaned as an absolute path first, so it never leaves the
  // tree. A missing file is answered with the index page when `fallback` is on and the last
  // segment has no extension, else 404.
  void ServeFile(const Context& ctx, server::Request& req, server::ResponseWriter& w,
                 std::string_view name, bool fallback) const;

 private:
  std::string name_;
  std::string prefix_;
  std::shared_ptr<const Files> files_;
  // The bytes the files point into when they were read from the disk.
  std::shared_ptr<const std::map<std::string, std::string, std::less<>>> owned_;
};

// "path.Clean" of "/" + name, without the leading "/": dot segments resolved, never above the
// root, repeated slashes collapsed.
std::string CleanName(std::string_view name);

// The placeholder page naming the application `name` (HTML-escaped).
std::string PlaceholderPage(std::string_view name);

// Answers the plain text "404 page not found" with status 404.
void NotFound(server::ResponseWriter& w);

}  // namespace vorlo::http::webapp
