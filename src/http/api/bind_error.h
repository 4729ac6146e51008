// The four ways in which binding a request's path, query or header parameters fails. Each names
// the parameter as the API description writes it and has a fixed English text, which reaches the
// client as the detail of a 400 problem or, with the default handler, as a plain-text body.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vorlo::http::server {
class Request;
class ResponseWriter;
}  // namespace vorlo::http::server

namespace vorlo::http::api {

struct BindError {
  enum class Kind {
    kInvalidParamFormat,  // a value that does not bind; `cause` is the binding's own text
    kRequiredParam,       // a required query parameter is absent
    kRequiredHeader,      // a required header is absent
    kTooManyValues,       // a header given with a number of values other than one (`count`)
  };
  Kind kind;
  std::string param_name;
  std::string cause;  // kInvalidParamFormat and kRequiredHeader
  int64_t count = 0;  // kTooManyValues

  // "Invalid format for parameter %s: %s", "Query argument %s is required, but not found",
  // "Header parameter %s is required, but not found", "Expected one value for %s, got %d".
  std::string Text() const;
};

BindError InvalidParamFormat(std::string param_name, std::string cause);
BindError RequiredParam(std::string param_name);
BindError RequiredHeader(std::string param_name);
BindError TooManyValues(std::string param_name, int64_t count);

using BindErrorHandler =
    std::function<void(server::ResponseWriter&, server::Request&, const BindError&)>;

// The answer used when the route table is given no handler of its own: 400, plain text, the
// error's text and a line feed.
void DefaultBindErrorHandler(server::ResponseWriter& w, server::Request& r, const BindError& e);

}  // namespace vorlo::http::api
