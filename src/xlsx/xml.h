// A strict streaming XML scanner over expat for the workbook parts. Input must be UTF-8: a
// declaration naming another encoding, a document type declaration or an entity declaration
// stops the parse with an error, so no entity is ever declared, expanded or fetched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorlo::xlsx::xml {

struct Attr {
  std::string_view ns;  // namespace URI, empty when none
  std::string_view local;
  std::string_view value;
};

class Handler {
 public:
  virtual ~Handler() = default;
  // Element names are split into namespace URI and local name. A handler may throw an Error:
  // the parse stops and ParseXML throws it.
  virtual void Start(std::string_view ns, std::string_view local, const std::vector<Attr>& attrs) = 0;
  virtual void End() = 0;
  virtual void Text(std::string_view text) = 0;
};

// Parses `doc` whole, calling `h`. Throws the handler's error, or "xml: <reason> at line N"
// for malformed or refused input.
void Parse(std::string_view doc, Handler& h);

}  // namespace vorlo::xlsx::xml
