// The text and HTML template language of the messages the system writes for people: e-mails,
// and small pages and snippets. A template is literal text with actions in double braces:
//
//   {{.Name}}                 a field of the data
//   {{v "customer_name"}}     a function of the data, with text literals or fields as arguments
//   {{if v "iban"}}…{{else}}…{{end}}   a choice: a value is true when it is not empty
//   {{/* a comment */}}
//
// In HTML mode every inserted value is escaped for the place where it stands, decided once
// when the template is parsed: element text (title and textarea included), a quoted attribute
// value, or a URL attribute
// (href, src, …), where a value that begins the address and names a scheme other than http,
// https, mailto or tel is replaced by a harmless address, so "javascript:" never becomes a
// working link. An action anywhere else (inside a tag, an unquoted attribute, a comment,
// script or style) is a parse error, as are branches of an "if" that end in different places.
// Values marked as trusted HTML are inserted unchanged in element text. Text mode inserts
// values as they are.
//
// A parsed Template is immutable and may be executed from many threads at once.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vorlo::templating {

inline constexpr Sentinel kErrParse{"template: parse error"};
inline constexpr Sentinel kErrExecute{"template: execution error"};

struct Value {
  std::string text;
  bool html = false;  // trusted markup, inserted unescaped in HTML element text
};

// What a template reads. Field answers nullopt for a name it does not know, which fails the
// execution; Call is asked only for the function names the template was parsed with.
class Data {
 public:
  virtual ~Data() = default;
  virtual std::optional<Value> Field(std::string_view name) const = 0;
  virtual Value Call(std::string_view func, std::span<const Value> args) const = 0;
};

enum class Mode { kText, kHTML };

class Template {
 public:
  // Parses `source`; `funcs` lists the function names it may call. Throws an Error that is
  // kErrParse, naming the template and the line.
  static Template Parse(std::string_view name, std::string_view source, Mode mode,
                        std::span<const std::string_view> funcs);

  // Throws an Error that is kErrExecute for an unknown field; errors of Data pass unchanged.
  std::string Execute(const Data& data) const;

  const std::string& name() const;

 private:
  struct Impl;
  explicit Template(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

// Escapes & < > " ' as character references.
std::string EscapeHTML(std::string_view text);

// The address as it may stand in a URL attribute: a value naming a scheme other than http,
// https, mailto or tel becomes "about:invalid#blocked"; bytes that may not stand in a URL are
// percent-encoded. The result still needs EscapeHTML for the attribute.
std::string FilterURL(std::string_view url);

}  // namespace vorlo::templating
