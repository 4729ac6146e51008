/*
 * Answers requests for a web application's files from a map of tree-relative paths to byte views
 * held in memory. Load fills the map from the embedded files and FromDirectory from the disk;
 * after that no request touches the disk. Handler checks the method and strips the URL prefix,
 * then ServeFile cleans the rest and picks a file, the index page or a 404. Copies of an App share
 * one constant map, and the bytes behind its views must outlive them all.
 */
#include "http/static/static.h"

#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "base/embed.h"
#include "http/server/file.h"
#include "templating/template.h"

namespace vorlo::embedded {
std::span<const EmbeddedFile> webapp_files();
}  // namespace vorlo::embedded

namespace vorlo::http::webapp {
namespace {

using server::Request;
using server::ResponseWriter;

// Scans for an exact path. A missing file gives an empty view, so a caller can't tell it from an
// empty file.
std::string_view EmbeddedFileBytes(std::string_view path) {
  for (const EmbeddedFile& f : embedded::webapp_files()) {
    if (f.path == path) return f.data;
  }
  return {};
}

// substr clamps to the length of `s`, so a string shorter than the prefix compares unequal instead
// of throwing.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

// Keeps a stack of segments that are views into `name`. For "a/../../b", "a" is pushed and popped,
// the second ".." finds the stack empty and is dropped, and "b" remains.
std::string CleanName(std::string_view name) {
  std::vector<std::string_view> out;
  while (!name.empty()) {
    size_t slash = name.find('/');
    std::string_view seg = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(seg);
  }
  std::string joined;
  for (std::string_view seg : out) {
    if (!joined.empty()) joined += '/';
    joined += seg;
  }
  return joined;
}

std::string PlaceholderPage(std::string_view name) {
  std::string page(EmbeddedFileBytes("webapp/placeholder.html"));
  std::string escaped = templating::EscapeHTML(name);
  for (size_t pos; (pos = page.find("{{name}}")) != std::string::npos;) {
    // 8 is the length of the "{{name}}" marker.
    page.replace(pos, 8, escaped);
  }
  return page;
}

void NotFound(ResponseWriter& w) {
  w.headers().Set("Content-Type", "text/plain; charset=utf-8");
  w.headers().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(404);
  w.Write("404 page not found\n");
}

App App::Load(std::string_view tree, std::string prefix) {
  Files files;
  std::string root = "webapp/" + std::string(tree) + "/";
  for (const EmbeddedFile& f : embedded::webapp_files()) {
    // The root ends in a slash, so a tree whose name merely begins with `tree` does not match.
    // "webapp/admin/index.html" loses 13 characters and gets the key "index.html".
    if (StartsWith(f.path, root)) files.emplace(std::string(f.path.substr(root.size())), f.data);
  }
  return App(std::string(tree), std::move(prefix), std::move(files));
}

App App::FromDirectory(const std::filesystem::path& dir, std::string name, std::string prefix) {
  auto owned = std::make_shared<std::map<std::string, std::string, std::less<>>>();
  std::error_code ec;
  // The error_code overloads end the loop instead of throwing, so a missing directory leaves the
  // map empty.
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // is_regular_file follows links, so the is_symlink test is what keeps a link to an outside
    // file from being read.
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that failed to open is skipped rather than served as empty.
    if (!in.good() && !in.eof()) continue;
    (*owned)[it->path().lexically_relative(dir).generic_string()] = std::move(bytes);
  }
  Files files;
  // The views point at strings inside map nodes, which stay put when the shared pointer moves;
  // `owned_` then keeps them alive for every copy of the App.
  for (const auto& [path, bytes] : *owned) files.emplace(path, bytes);
  App app(std::move(name), std::move(prefix), std::move(files));
  app.owned_ = std::move(owned);
  return app;
}

App::App(std::string name, std::string prefix, Files files)
    : name_(std::move(name)),
      prefix_(std::move(prefix)),
      files_(std::make_shared<const Files>(std::move(files))) {}

std::optional<std::string_view> App::Index() const {
  auto it = files_->find("index.html");
  if (it == files_->end()) return std::nullopt;
  return it->second;
}

server::Handler App::Handler() const {
  // The handler holds its own copy of the App, so it can outlive the one it came from.
  return [app = *this](const Context& ctx, Request& req, ResponseWriter& w) {
    if (req.method() != "GET" && req.method() != "HEAD") {
      w.headers().Set("Allow", "GET, HEAD");
      w.headers().Set("Content-Type", "text/plain; charset=utf-8");
      w.headers().Set("X-Content-Type-Options", "nosniff");
      w.WriteHeader(405);
      w.Write("method not allowed\n");
      return;
    }
    std::string_view path = req.path();
    // "/admin/sw.js" becomes "sw.js". "/admin" lacks the final slash and stays whole, so it
    // usually ends at the index page through the fallback.
    if (StartsWith(path, app.prefix())) path.remove_prefix(app.prefix().size());
    app.ServeFile(ctx, req, w, path, true);
  };
}

void App::ServeIndex(const Context& ctx, Request& req, ResponseWriter& w) const {
  w.headers().Set("Content-Type", "text/html; charset=utf-8");
  w.headers().Set("Cache-Control", "no-cache");
  if (auto index = Index()) {
    server::ServeContent(ctx, req, w, "index.html", *server::BytesContent(*index));
    return;
  }
  w.WriteHeader(200);
  w.Write(PlaceholderPage(name_));
}

void App::ServeFile(const Context& ctx, Request& req, ResponseWriter& w, std::string_view name,
                    bool fallback) const {
  std::string clean = CleanName(name);
  // Catching "index.html" here gives it no-cache, not the one-hour rule for ordinary files below.
  if (clean.empty() || clean == "index.html") {
    ServeIndex(ctx, req, w);
    return;
  }
  // Tested on the cleaned name, so "assets/../.vite/x" is refused too.
  if (StartsWith(clean, ".vite/")) {
    NotFound(w);
    return;
  }
  // A name that is a file of the tree; a directory (a prefix of other names) is not one.
  auto it = files_->find(clean);
  if (it != files_->end()) {
    auto& h = w.headers();
    if (clean == "sw.js") {
      // The browser must revalidate the worker script before reuse, and the next header lets its
      // scope reach the whole prefix.
      h.Set("Cache-Control", "no-cache");
      h.Set("Service-Worker-Allowed", prefix_);
      h.Set("Content-Type", "text/javascript; charset=utf-8");
    } else if (clean == "embed.js") {
      h.Set("Cache-Control", "public, max-age=3600");
      // Pages of other origins load this script, which is what this header and the next permit.
      h.Set("Cross-Origin-Resource-Policy", "cross-origin");
      h.Set("Access-Control-Allow-Origin", "*");
      h.Set("Content-Type", "text/javascript; charset=utf-8");
    } else if (StartsWith(clean, "assets/")) {
      // Cached for 365 days without revalidation, so a file under "assets/" needs a new name
      // whenever its bytes change.
      h.Set("Cache-Control", "public, max-age=31536000, immutable");
    } else {
      h.Set("Cache-Control", "public, max-age=3600");
      if (clean.size() > 12 && clean.compare(clean.size() - 12, 12, ".webmanifest") == 0) {
        h.Set("Content-Type", "application/manifest+json");
      }
    }
    server::ServeContent(ctx, req, w, clean, *server::BytesContent(it->second));
    return;
  }
  std::string_view last = clean;
  if (size_t slash = last.rfind('/'); slash != std::string_view::npos) last.remove_prefix(slash + 1);
  // "customers/42" has no dot in its last segment and gets the index page; "missing.png" gets a
  // 404. An application route ending in a dotted segment would therefore also get a 404.
  if (fallback && last.find('.') == std::string_view::npos) {
    ServeIndex(ctx, req, w);
    return;
  }
  NotFound(w);
}

}  // namespace vorlo::http::webapp
