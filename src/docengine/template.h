// The document template language: literal Markdown with tags in double braces that insert
// typed values ("{{amount | money}}"), repeat a block per list element ("{{#each lines}}"),
// choose between two blocks ("{{#if paid}}…{{else}}…{{/if}}") or place page furniture
// ("{{logo}}", "{{page}}", "{{pages}}", "{{pagebreak}}", "{{signature "tenant"}}").
//
// Parse turns a source into an immutable Template or fails with every positioned issue found.
// The tree is stored flat (nodes refer to their children by index) and parsing, validation and
// evaluation walk it with explicit stacks, so no nesting depth can exhaust the thread's stack.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vorlo::docengine::tmpl {

// The identity of every parse and validation failure; the message counts the issues.
inline constexpr Sentinel kErrInvalid{"tmpl: invalid template"};

struct Pos {
  int line = 0;  // from 1; 0 for text nodes
  int col = 0;   // from 1, in characters
  bool operator==(const Pos&) const = default;
};

enum class NodeKind { kText = 0, kVariable = 1, kEach = 2, kIf = 3, kDirective = 4 };

struct Filter {
  std::string name;
  std::string arg;   // decoded argument
  bool has = false;  // an argument was given
  bool operator==(const Filter&) const = default;
};

struct Cond {
  std::string path;
  bool negate = false;
  std::string op;   // "", "==", "!=", ">" or "<"
  std::string str;  // the decoded comparison text of "==" and "!="
  int64_t num = 0;  // the integer of ">" and "<"
};

// One node; children are indexes into Template::all().
struct Node {
  NodeKind kind = NodeKind::kText;
  Pos pos;
  std::string text;              // text node, byte for byte (backslashes kept)
  std::string path;              // variable and each nodes
  std::vector<Filter> filters;   // variable nodes
  Cond cond;                     // if nodes
  std::vector<int32_t> body;     // each body, or the first block of an if
  std::vector<int32_t> els;      // the else block of an if
  std::string name;              // directive name
  std::string arg;               // signature role
};

// One problem of a template. JSON keys "line", "col", "code", "path" (left out when empty).
struct Issue {
  int line = 0;
  int col = 0;
  std::string code;
  std::string path;
  bool operator==(const Issue&) const = default;
};

// Appends the JSON object of `issue` to `out`.
void AppendIssueJSON(std::string& out, const Issue& issue);

// The payload of a template failure: every issue in document order (depth first).
struct Error : ErrorPayload {
  std::vector<Issue> issues;
};

// The error carrying `issues`: it is kErrInvalid, carries an Error payload, and reads
// "tmpl: N issue(s), first CODE at LINE:COL" ("tmpl: invalid template" without issues).
vorlo::Error MakeError(std::vector<Issue> issues);

// The issues of a template failure (empty when `err` carries none).
const std::vector<Issue>& IssuesOf(const vorlo::Error& err);

class Template {
 public:
  Template() = default;

  // The top-level nodes, as indexes into all().
  const std::vector<int32_t>& nodes() const { return top_; }
  const Node& node(int32_t index) const { return all_[static_cast<size_t>(index)]; }
  const std::vector<Node>& all() const { return all_; }

 private:
  friend class Parser;
  std::vector<Node> all_;
  std::vector<int32_t> top_;
};

// Parses a source. Throws an Error (see MakeError) holding every issue when there is any; a
// returned template is free of issues.
Template Parse(std::string_view source);

// A path: "@index", "@first", "@last", or identifiers joined by ".".
bool IsValidPath(std::string_view path);
// A non-empty run of a-z, "_" and 0-9 that does not start with a digit.
bool IsIdentifier(std::string_view s);

}  // namespace vorlo::docengine::tmpl
