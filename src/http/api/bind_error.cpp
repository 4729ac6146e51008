/*
 * Builds the errors of parameter binding and puts them into words. Each factory fills only the
 * fields that its kind uses, and Text composes the sentence from them when asked, for the default
 * handler here or for another caller.
 */
#include "http/api/bind_error.h"

#include <fmt/format.h>

#include "http/server/request.h"
#include "http/server/response.h"

namespace vorlo::http::api {

std::string BindError::Text() const {
  switch (kind) {
    case Kind::kInvalidParamFormat:
      return fmt::format("Invalid format for parameter {}: {}", param_name, cause);
    case Kind::kRequiredParam:
      return fmt::format("Query argument {} is required, but not found", param_name);
    case Kind::kRequiredHeader:
      return fmt::format("Header parameter {} is required, but not found", param_name);
    case Kind::kTooManyValues:
      return fmt::format("Expected one value for {}, got {}", param_name, count);
  }
  // Reached only if kind holds a value outside the enumeration.
  return {};
}

BindError InvalidParamFormat(std::string param_name, std::string cause) {
  return {BindError::Kind::kInvalidParamFormat, std::move(param_name), std::move(cause), 0};
}

BindError RequiredParam(std::string param_name) {
  return {BindError::Kind::kRequiredParam, std::move(param_name), {}, 0};
}

BindError RequiredHeader(std::string param_name) {
  // The cause is a plain error with the record's own sentence.
  BindError e{BindError::Kind::kRequiredHeader, std::move(param_name), {}, 0};
  // Text does not read cause for this kind, so it can be called before cause is set.
  e.cause = e.Text();
  return e;
}

BindError TooManyValues(std::string param_name, int64_t count) {
  return {BindError::Kind::kTooManyValues, std::move(param_name), {}, count};
}

void DefaultBindErrorHandler(server::ResponseWriter& w, server::Request&, const BindError& e) {
  // A length set earlier would not fit this body. Header changes must come before WriteHeader,
  // which sends the status.
  w.headers().Del("Content-Length");
  w.headers().Set("Content-Type", "text/plain; charset=utf-8");
  w.headers().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(400);
  w.Write(e.Text() + "\n");
}

}  // namespace vorlo::http::api
